/*
 * Looks up the trend window's texts in a fixed table with one row per text and one column per
 * language. The caller names a text by its key, the language number is turned into a column, and
 * the chosen string passes through Qt's translation before it is returned. Placeholders such as %1
 * come back unfilled, so the caller completes them with arg().
 */
#include "trendtexts.h"
#include "language.h"

#include <QCoreApplication>

namespace {

// Columns: English, Simplified Chinese, Traditional Chinese, Portuguese.
struct TrendRow
{
    // Rows are found by this key and not by position, so their order need not follow the enum.
    TrendText key;
    const char *text[4];
};

// A new text needs a row here with all four columns filled: a column left out would be a null
// pointer. Each translation must keep the same placeholders as the English text, since callers
// fill them without knowing the language.
const TrendRow kTexts[] = {
    {TrendText::MenuEntry, {"Trend…", "趋势…", "趨勢…", "Tendência…"}},
    {TrendText::WindowTitle, {"Trend", "趋势", "趨勢", "Tendência"}},
    {TrendText::Pause, {"Pause", "暂停", "暫停", "Pausar"}},
    {TrendText::Follow, {"Follow", "跟随", "跟隨", "Acompanhar"}},
    {TrendText::Span, {"Shown:", "显示:", "顯示:", "Mostrar:"}},
    {TrendText::SinceStart, {"since the start", "自开始", "自開始", "desde o início"}},
    {TrendText::ExportCsv, {"Export CSV…", "导出 CSV…", "匯出 CSV…", "Exportar CSV…"}},
    {TrendText::ExportPng, {"Export PNG…", "导出 PNG…", "匯出 PNG…", "Exportar PNG…"}},
    {TrendText::CsvFiles, {"CSV files (*.csv)", "CSV 文件 (*.csv)", "CSV 檔案 (*.csv)",
                           "Arquivos CSV (*.csv)"}},
    {TrendText::PngFiles, {"PNG images (*.png)", "PNG 图像 (*.png)", "PNG 影像 (*.png)",
                           "Imagens PNG (*.png)"}},
    {TrendText::CannotWrite, {"Cannot write %1: %2", "无法写入 %1: %2", "無法寫入 %1: %2",
                              "Não foi possível gravar %1: %2"}},
    {TrendText::Time, {"Time (%1)", "时间 (%1)", "時間 (%1)", "Hora (%1)"}},
    {TrendText::Pv, {"PV (%1)", "PV (%1)", "PV (%1)", "PV (%1)"}},
    {TrendText::Current, {"Loop current (mA)", "回路电流 (mA)", "迴路電流 (mA)",
                          "Corrente de malha (mA)"}},
    {TrendText::Flags, {"Device status flags", "设备状态标志", "設備狀態標誌",
                        "Sinalizações de estado do dispositivo"}},
    {TrendText::Gap, {"No answer", "无应答", "無應答", "Sem resposta"}},
    {TrendText::NoAnswer, {"monitoring gave up: no accepted answer", "监控放弃: 没有有效应答",
                           "監控放棄: 沒有有效應答",
                           "o monitoramento desistiu: nenhuma resposta aceita"}},
    {TrendText::NoReadings, {"No readings yet: start monitoring.", "尚无数据: 请开始监控.",
                             "尚無數據: 請開始監控.",
                             "Ainda sem leituras: inicie o monitoramento."}},
};

} // namespace

// A linear search, where the first row with the key wins. Without an installed translation for the
// string, translate() gives back the table's own text, read as UTF-8.
QString trendText(TrendText text, int language)
{
    for (const TrendRow &row : kTexts) {
        if (row.key == text)
            return QCoreApplication::translate("TrendWindow", row.text[languageColumn(language)]);
    }
    // A key with no row gives an empty string and no error, so a forgotten row shows up as a blank
    // label.
    return QString();
}
