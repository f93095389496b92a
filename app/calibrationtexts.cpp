/*
 * Turns a message key and a language code into the text that the calibration dialog and its menu
 * entry show. A constant table pairs each key with four texts in a fixed column order; calText
 * scans it for the key and lets languageColumn pick the column. The chosen text passes through
 * Qt's translate under the context "CalibrationDialog", so an installed translator can replace it,
 * and otherwise the literal itself comes back. Nothing is remembered between calls: the caller
 * passes the language each time and fills the numbered places with arg().
 */
#include "calibrationtexts.h"
#include "language.h"

#include <QCoreApplication>

namespace {

// Columns: English, Simplified Chinese, Traditional Chinese, Portuguese.
struct CalRow
{
    // The only thing a row is found by. Row order does not matter for the lookup, but a second row
    // with the same key would never be reached, as the first match returns.
    CalText key;
    const char *text[4];
};

// Nothing ties this table to the enum at compile time, so a new key needs its row added by hand,
// with all four texts: a shorter row still compiles and leaves null pointers. The numbered places
// must mean the same in every column, since callers fill them by number: in Suggestion %1 is the
// zero, %2 the gain and %3 the residual. A bare % is left alone by arg(), so Apply with 50 as its
// second value reads "50 % of the range". The file filters must keep their pattern in parentheses,
// which Qt's file dialogs read.
const CalRow kTexts[] = {
    {CalText::MenuEntry, {"Calibration with record…", "带记录的校准…", "帶記錄的校準…",
                          "Calibração com registo…"}},
    {CalText::WindowTitle, {"Calibration with record", "带记录的校准", "帶記錄的校準",
                            "Calibração com registo"}},
    {CalText::Tag, {"Loop tag:", "回路位号:", "迴路位號:", "Tag da malha:"}},
    {CalText::Technician, {"Technician:", "技术员:", "技術員:", "Técnico:"}},
    {CalText::Instrument, {"Reference instrument:", "参考仪器:", "參考儀器:",
                           "Instrumento de referência:"}},
    {CalText::Points, {"Points (% of range):", "校准点 (量程 %):", "校準點 (量程 %):",
                       "Pontos (% da faixa):"}},
    {CalText::Tolerance, {"Tolerance (% of span or degrees):", "允差 (量程 % 或度):",
                          "允差 (量程 % 或度):", "Tolerância (% do span ou graus):"}},
    {CalText::AsFound, {"As found", "校前", "校前", "Como encontrado"}},
    {CalText::AsLeft, {"As left", "校后", "校後", "Como deixado"}},
    {CalText::Start, {"Start", "开始", "開始", "Iniciar"}},
    {CalText::Stop, {"Stop", "停止", "停止", "Parar"}},
    {CalText::Apply, {"Apply %1 (%2 % of the range)", "施加 %1 (量程的 %2 %)",
                      "施加 %1 (量程的 %2 %)", "Aplique %1 (%2 % da faixa)"}},
    {CalText::Waiting, {"Fill in the round and click Start.", "填写校准信息后点击开始.",
                        "填寫校準資訊後點擊開始.",
                        "Preencha os dados e clique em Iniciar."}},
    {CalText::Reference, {"Reference reading:", "参考读数:", "參考讀數:",
                          "Leitura de referência:"}},
    {CalText::Take, {"Take point", "记录该点", "記錄該點", "Registar ponto"}},
    {CalText::Settling, {"Settling: PV %1, %2 mA", "稳定中: PV %1, %2 mA",
                         "穩定中: PV %1, %2 mA", "Estabilizando: PV %1, %2 mA"}},
    {CalText::ColumnRun, {"Run", "轮次", "輪次", "Ronda"}},
    {CalText::ColumnPercent, {"%", "%", "%", "%"}},
    {CalText::ColumnNominal, {"Applied", "施加值", "施加值", "Aplicado"}},
    {CalText::ColumnReference, {"Reference", "参考值", "參考值", "Referência"}},
    {CalText::ColumnPv, {"PV", "PV", "PV", "PV"}},
    {CalText::ColumnCurrent, {"mA", "mA", "mA", "mA"}},
    {CalText::ColumnPvError, {"PV error", "PV 误差", "PV 誤差", "Erro PV"}},
    {CalText::ColumnPvErrorPercent, {"% of span", "量程 %", "量程 %", "% do span"}},
    {CalText::ColumnCurrentError, {"mA error", "mA 误差", "mA 誤差", "Erro mA"}},
    {CalText::ColumnCurrentErrorPercent, {"% of 16 mA", "16 mA 的 %", "16 mA 的 %",
                                          "% de 16 mA"}},
    {CalText::ColumnVerdict, {"Verdict", "结论", "結論", "Resultado"}},
    {CalText::Pass, {"pass", "合格", "合格", "aprovado"}},
    {CalText::Fail, {"fail", "不合格", "不合格", "reprovado"}},
    {CalText::Unsettled, {"fail (not settled)", "不合格 (未稳定)", "不合格 (未穩定)",
                          "reprovado (não estabilizou)"}},
    {CalText::Suggestion, {"Suggested PV offset: zero %1 °C, gain %2 (largest error left %3)",
                           "建议 PV 偏移: 零点 %1 °C, 增益 %2 (剩余最大误差 %3)",
                           "建議 PV 偏移: 零點 %1 °C, 增益 %2 (剩餘最大誤差 %3)",
                           "Offset de PV sugerido: zero %1 °C, ganho %2 (maior erro restante %3)"}},
    {CalText::NoSuggestion, {"No PV offset suggested: %1", "无 PV 偏移建议: %1",
                             "無 PV 偏移建議: %1", "Nenhum offset de PV sugerido: %1"}},
    {CalText::ApplyOffsets, {"Write suggested offsets", "写入建议偏移", "寫入建議偏移",
                             "Gravar offsets sugeridos"}},
    {CalText::SaveRecord, {"Save record…", "保存记录…", "儲存記錄…", "Guardar registo…"}},
    {CalText::SaveCertificate, {"Save certificate…", "保存证书…", "儲存證書…",
                                "Guardar certificado…"}},
    {CalText::Close, {"Close", "关闭", "關閉", "Fechar"}},
    {CalText::RecordFiles, {"Calibration records (*.json)", "校准记录 (*.json)",
                            "校準記錄 (*.json)", "Registos de calibração (*.json)"}},
    {CalText::PdfFiles, {"PDF documents (*.pdf)", "PDF 文档 (*.pdf)", "PDF 文件 (*.pdf)",
                         "Documentos PDF (*.pdf)"}},
    {CalText::ReadingTransmitter, {"Reading the transmitter's configuration and offsets…",
                                   "正在读取变送器的配置和偏移…", "正在讀取變送器的配置和偏移…",
                                   "Lendo a configuração e os offsets do transmissor…"}},
    {CalText::ReferenceNotNumber, {"The reference \"%1\" is not a number: type it again.",
                                   "参考值 \"%1\" 不是数字: 请重新输入.",
                                   "參考值 \"%1\" 不是數字: 請重新輸入.",
                                   "A referência \"%1\" não é um número: digite-a novamente."}},
    {CalText::PointsWrong, {"Points: %1", "校准点: %1", "校準點: %1", "Pontos: %1"}},
    {CalText::ToleranceWrong, {"Tolerance: %1", "允差: %1", "允差: %1", "Tolerância: %1"}},
    {CalText::TransmitterBusy, {"The window has an operation running: start again when it has ended.",
                                "主窗口有操作正在进行: 结束后再开始.",
                                "主視窗有操作正在進行: 結束後再開始.",
                                "A janela tem uma operação em curso: inicie de novo quando terminar."}},
    {CalText::OutputHeld, {"The output is held in calibration mode: leave it in the window first.",
                           "输出被校准模式固定: 请先在主窗口退出校准模式.",
                           "輸出被校準模式固定: 請先在主視窗退出校準模式.",
                           "A saída está fixa no modo de calibração: saia dele na janela primeiro."}},
    {CalText::NoSpan, {"The transmitter's range has equal ends: no point can be named.",
                       "变送器量程上下限相等: 无法确定校准点.",
                       "變送器量程上下限相等: 無法確定校準點.",
                       "A faixa do transmissor tem extremos iguais: nenhum ponto pode ser indicado."}},
    {CalText::NoAnswer, {"The transmitter's configuration or offsets could not be read: no run started.",
                         "无法读取变送器的配置或偏移: 未开始.",
                         "無法讀取變送器的配置或偏移: 未開始.",
                         "Não foi possível ler a configuração ou os offsets do transmissor: nada foi iniciado."}},
    {CalText::RunPassed, {"Every point within tolerance.", "所有点都在允差内.",
                          "所有點都在允差內.", "Todos os pontos dentro da tolerância."}},
    {CalText::RunFailed, {"Points outside tolerance: see the table.", "有点超出允差: 见表格.",
                          "有點超出允差: 見表格.", "Pontos fora da tolerância: veja a tabela."}},
    {CalText::RunStopped, {"The run ended early: %1\nThe points taken are kept; the record is incomplete.",
                           "本轮提前结束: %1\n已记录的点保留; 记录不完整.",
                           "本輪提前結束: %1\n已記錄的點保留; 記錄不完整.",
                           "A ronda terminou antes: %1\nOs pontos registados ficam; o registo está incompleto."}},
    {CalText::StoppedByUser, {"stopped by the technician", "技术员停止", "技術員停止",
                              "parada pelo técnico"}},
    {CalText::EndedByOther, {"another operation of the window ended the readings",
                             "主窗口的其他操作结束了读数", "主視窗的其他操作結束了讀數",
                             "outra operação da janela encerrou as leituras"}},
    {CalText::Saved, {"Saved %1.", "已保存 %1.", "已儲存 %1.", "%1 guardado."}},
    {CalText::SavedIncomplete, {"Saved %1, marked incomplete.", "已保存 %1, 标记为不完整.",
                                "已儲存 %1, 標記為不完整.", "%1 guardado, marcado como incompleto."}},
    {CalText::CannotWrite, {"Cannot write %1: %2", "无法写入 %1: %2", "無法寫入 %1: %2",
                            "Não foi possível gravar %1: %2"}},
    {CalText::NothingToSave, {"Nothing recorded yet.", "尚无记录.", "尚無記錄.",
                              "Nada registado ainda."}},
    {CalText::OffsetsAsked, {"The suggested offsets went to the window's offset write.",
                             "建议偏移已交给主窗口写入.", "建議偏移已交給主視窗寫入.",
                             "Os offsets sugeridos foram para a gravação de offsets da janela."}},
};

} // namespace

// Returns the text with its %1 places still open. The caller's arg() calls have to match them in
// number, for example two for CannotWrite, the path and then the error. Since the language is an
// argument, captions already set on widgets keep their language until someone sets them again.
QString calText(CalText text, int language)
{
    // A plain scan from the top is enough for a table this short. The column from languageColumn
    // is used as an index without a check here, so it has to stay within 0 to 3 for whatever
    // language code comes in. A fifth language needs a wider array and a fifth text in each row.
    // When no translator answers, Qt reads the literal as UTF-8, so the source has to keep that
    // encoding for the Chinese and Portuguese texts.
    for (const CalRow &row : kTexts) {
        if (row.key == text)
            return QCoreApplication::translate("CalibrationDialog",
                                               row.text[languageColumn(language)]);
    }
    // Reached only by a key that has no row. The empty text shows as a blank caption or message,
    // and a later arg() on it finds no place to fill, so the value passed is lost too.
    return QString();
}
