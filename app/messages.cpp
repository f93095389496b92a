/*
 * Turns a Message key and a language number into the text the window shows. A constant table holds
 * the wording in four languages; messageText finds the row, picks the column and passes the string
 * through Qt's translation. giveUpText and serialGiveUpText build on it by adding a second line
 * that depends on what was heard on the link, the serial one dealing with one extra case before it
 * hands over to the other. Nothing is remembered between calls, so the language comes in as an
 * argument. Markers such as %1 stay in the text for the caller to fill with QString::arg.
 */
#include "messages.h"
#include "language.h"

#include <QCoreApplication>

namespace {

// Columns: English, Simplified Chinese, Traditional Chinese, Portuguese. Trailing blanks are
// part of the texts the transmitter's users know; keep them.
struct MessageRow
{
    // The lookup compares this key alone, so the position of a row in the table carries no meaning
    // and need not follow the enum.
    Message key;
    // Indexed directly by the result of languageColumn, so the order of the strings must match the
    // columns it returns. A row with fewer than four strings still compiles and leaves the
    // remaining pointers null. A marker used in one language has to appear in the others too, or
    // the caller's value is lost there.
    const char *text[4];
};

// A new Message needs a row here as well as its enumerator; the compiler does not notice a missing
// one. Two keys may share their English wording and still differ elsewhere: ModifyCompleteConfig
// and ModifyCompleteOffset differ in the blanks of the Portuguese text. Texts with markers are
// templates: WriteRefusedCode with response code 7 reads "The transmitter did not take the write
// (response code 7)." once failureText has filled %1. ReadRefusedCode takes two values, the words
// for the code first and the number second, because chained arg calls fill the lowest marker
// first.
const MessageRow kMessages[] = {
    {Message::MonitoringTimeout,
     {"Monitoring timeout.     ", "监控数据超时.            ", "監控數據超時.            ",
      "Monitoramento de tempo limite."}},
    {Message::WaitOperation, {"Wait operation", "等待操作", "等待操作", "Espere a operação"}},
    {Message::Monitoring,
     {"Monitoring...", "数据监控中...", "數據監控中...", "Monitoramento de dados em andamento"}},
    {Message::ReadingError,
     {"Reading Error           ", "读取变送器数据有误.         ", "讀取變送器數據有誤.         ",
      "Erro de leitura.         "}},
    {Message::SystemBusy, {"System busy...", "系统忙...", "系统忙...", "System busy..."}},
    {Message::PortNotOpen,
     {"The serial port is not open ", "串行口没有打开.           ", "串行口沒有打開.           ",
      "A porta serial não está aberta."}},
    {Message::NoPortAvailable,
     {"No serial port available.    ", "没有可用的串行口.         ", "没有可用的串行口.         ",
      "Nenhuma porta serial disponível."}},
    {Message::SensorTypeError,
     {"Sensor type error        ", "传感器类型有误.           ", "傳感器類型有誤.           ",
      "Erro de tipo de sensor. "}},
    {Message::TemperatureUnitError,
     {"Temperature unit error    ", "温度单位有误.             ", "溫度單位有誤.             ",
      "Erro de unidade de temperatura."}},
    {Message::LowerRangeEmpty,
     {"The lower limit of range cannot be empty", "量程下限不能为空.         ",
      "量程下限不能為空.         ", "O limite inferior do intervalo não pode ser vazio."}},
    {Message::UpperRangeEmpty,
     {"The upper limit of range cannot be empty", "量程上限不能为空.         ",
      "量程上限不能為空.         ", "O limite superior do intervalo não pode ser vazio."}},
    {Message::ZeroEmpty,
     {"Zero cannot be empty.     ", "迁移零点不能为空.         ", "遷移零點不能為空.         ",
      "Zero não pode ser vazio."}},
    {Message::GainEmpty,
     {"Gaim cannot be empty.     ", "迁移增溢不能为空.         ", "遷移增溢不能為空.         ",
      "Gaim não pode ser vazio."}},
    {Message::ModifyCompleteConfig,
     {"Modify complete           ", "数据修改完成.              ", "數據修改完成.              ",
      "1Modify completa.              "}},
    {Message::ModifyCompleteOffset,
     {"Modify complete           ", "数据修改完成.              ", "數據修改完成.              ",
      "1Modify completa.        "}},
    {Message::InCheck, {"In Check", "进入校准", "進入校準", "Em xeque"}},
    {Message::ExitCheck, {"Exit Check", "退出校准", "退出校準", "Seleção de saída"}},
    {Message::WriteRefused,
     {"The transmitter did not take the write.", "变送器没有接受写入.", "變送器沒有接受寫入.",
      "O transmissor não aceitou a escrita."}},
    {Message::WriteRefusedCode,
     {"The transmitter did not take the write (response code %1).",
      "变送器没有接受写入(响应码 %1).", "變送器沒有接受寫入(響應碼 %1).",
      "O transmissor não aceitou a escrita (código de resposta %1)."}},
    {Message::StepUnanswered,
     {"The step was not answered: the output may have moved. Check it on the meter.",
      "微调步进没有应答: 输出可能已经改变, 请用电流表检查.",
      "微調步進沒有應答: 輸出可能已經改變, 請用電流表檢查.",
      "O passo não foi respondido: a saída pode ter mudado. Verifique-a no medidor."}},
    {Message::ReadBackLost,
     {"The transmitter acknowledged the write, but it could not be read back. Read the "
      "configuration again.",
      "变送器已确认写入, 但无法读回. 请重新读取配置.",
      "變送器已確認寫入, 但無法讀回. 請重新讀取配置.",
      "O transmissor confirmou a escrita, mas não foi possível lê-la de volta. Leia a "
      "configuração novamente."}},
    {Message::LowerRangeNotNumber,
     {"The lower limit of range is not a number: write it with a point, for example 12.5",
      "量程下限不是数字: 请用小数点书写, 例如 12.5", "量程下限不是數字: 請用小數點書寫, 例如 12.5",
      "O limite inferior do intervalo não é um número: escreva-o com ponto, por exemplo 12.5"}},
    {Message::UpperRangeNotNumber,
     {"The upper limit of range is not a number: write it with a point, for example 12.5",
      "量程上限不是数字: 请用小数点书写, 例如 12.5", "量程上限不是數字: 請用小數點書寫, 例如 12.5",
      "O limite superior do intervalo não é um número: escreva-o com ponto, por exemplo 12.5"}},
    {Message::ZeroNotNumber,
     {"Zero is not a number: write it with a point, for example 12.5",
      "迁移零点不是数字: 请用小数点书写, 例如 12.5", "遷移零點不是數字: 請用小數點書寫, 例如 12.5",
      "Zero não é um número: escreva-o com ponto, por exemplo 12.5"}},
    {Message::GainNotNumber,
     {"Gain is not a number: write it with a point, for example 1.5",
      "迁移增溢不是数字: 请用小数点书写, 例如 1.5", "遷移增溢不是數字: 請用小數點書寫, 例如 1.5",
      "Ganho não é um número: escreva-o com ponto, por exemplo 1.5"}},
    {Message::ZeroSpan,
     {"The lower and upper limit of range are the same: the range has no span",
      "量程下限与量程上限相同: 量程为零", "量程下限與量程上限相同: 量程為零",
      "Os limites inferior e superior do intervalo são iguais: o intervalo não tem amplitude"}},
    {Message::QueuedDropped,
     {"Calibration mode unchanged; the requests clicked after it were not sent.",
      "校准模式未改变; 之后点击的请求未发送.", "校準模式未改變; 之後點擊的請求未發送.",
      "Modo de calibração inalterado; os pedidos clicados depois não foram enviados."}},
    {Message::StepsDropped,
     {"The steps clicked after it were not sent.", "之后点击的步进未发送.", "之後點擊的步進未發送.",
      "Os passos clicados depois não foram enviados."}},
    {Message::WriteUnanswered,
     {"The write was sent but not answered: it may or may not have been stored. Read it to see.",
      "写入已发送但没有应答: 可能已保存, 也可能没有. 请读取确认.",
      "寫入已發送但沒有應答: 可能已保存, 也可能沒有. 請讀取確認.",
      "A escrita foi enviada mas não respondida: pode ou não ter sido guardada. Leia para ver."}},
    {Message::ReadRefusedCode,
     {"The transmitter answered without data: %1 (response code %2).",
      "变送器应答但没有数据: %1 (响应码 %2).", "變送器應答但沒有數據: %1 (響應碼 %2).",
      "O transmissor respondeu sem dados: %1 (código de resposta %2)."}},
    {Message::ChangeLogFailed,
     {"The change log cannot be written: %1\nThe writes go on, unrecorded.",
      "无法写入修改记录: %1\n写入照常进行, 但不被记录.", "無法寫入修改記錄: %1\n寫入照常進行, 但不被記錄.",
      "O histórico de alterações não pode ser escrito: %1\nAs escritas continuam, sem registo."}},
    {Message::TargetHostEmpty,
     {"The host cannot be empty.", "主机不能为空.", "主機不能為空.", "O host não pode ser vazio."}},
    {Message::TargetHostInvalid,
     {"The host is not a name or an address: write it as, for example, 10.0.0.5 or plant-gw",
      "主机不是有效的名称或地址: 例如 10.0.0.5 或 plant-gw",
      "主機不是有效的名稱或地址: 例如 10.0.0.5 或 plant-gw",
      "O host não é um nome nem um endereço: escreva-o, por exemplo, como 10.0.0.5 ou plant-gw"}},
    {Message::AnswersUnfitting,
     {"Answers came, but not as this transmitter answers: is it another kind of device?",
      "收到了应答, 但不是本变送器的应答格式: 是否是另一种设备?",
      "收到了應答, 但不是本變送器的應答格式: 是否是另一種設備?",
      "Chegaram respostas, mas não como este transmissor responde: é outro tipo de dispositivo?"}},
    {Message::AnswersOtherMaster,
     {"Answers came addressed to the primary master, not to this tool: is another master on the "
      "loop?",
      "收到的应答是发给主要主站的, 不是发给本工具的: 回路上是否有另一个主站?",
      "收到的應答是發給主要主站的, 不是發給本工具的: 迴路上是否有另一個主站?",
      "As respostas vieram endereçadas ao mestre primário, não a esta ferramenta: há outro mestre "
      "no loop?"}},
    {Message::MonitoringStopped,
     {"Monitoring stopped.", "监控已停止.", "監控已停止.", "Monitoramento parado."}},
    {Message::ReadingsOld,
     {"Old reading: the last answer came at %1.", "旧读数: 最后一次应答在 %1.",
      "舊讀數: 最後一次應答在 %1.", "Leitura antiga: a última resposta chegou às %1."}},
    {Message::LeaveCalibrationAsk,
     {"The transmitter is in calibration mode: its loop current is fixed. Leave calibration mode "
      "first?",
      "变送器处于校准模式: 回路电流是固定的. 先退出校准模式吗?",
      "變送器處於校準模式: 迴路電流是固定的. 先退出校準模式嗎?",
      "O transmissor está em modo de calibração: a corrente do loop está fixa. Sair do modo de "
      "calibração primeiro?"}},
    {Message::LeaveAndClose,
     {"Leave calibration mode", "退出校准模式", "退出校準模式", "Sair do modo de calibração"}},
    {Message::KeepFixedAndClose,
     {"Leave the output fixed", "保持输出固定", "保持輸出固定", "Deixar a saída fixa"}},
    {Message::StayOpen, {"Stay", "留下", "留下", "Ficar"}},
    {Message::LeaveFailed,
     {"Calibration mode could not be left: the loop current is still fixed.",
      "无法退出校准模式: 回路电流仍然固定.", "無法退出校準模式: 迴路電流仍然固定.",
      "Não foi possível sair do modo de calibração: a corrente do loop continua fixa."}},
    {Message::LineSettingMaybeWrong,
     {"Bytes came back that formed no answer: the line setting may be wrong. Change it in the "
      "port list's context menu (right-click).",
      "收到的字节没有构成应答: 线路设置可能有误. 请在串口列表的右键菜单中更改.",
      "收到的位元組沒有構成應答: 線路設定可能有誤. 請在串列埠清單的右鍵選單中更改.",
      "Chegaram bytes que não formaram resposta: a configuração da linha pode estar errada. "
      "Altere-a no menu de contexto da lista de portas (botão direito)."}},
    {Message::RefreshPorts, {"Refresh ports", "刷新串口", "重新整理串列埠", "Atualizar portas"}},
    {Message::OffsetZeroInCelsius,
     {"The zero is in °C, whatever unit the readings are shown in.",
      "迁移零点的单位是 °C, 与读数显示的单位无关.", "遷移零點的單位是 °C, 與讀數顯示的單位無關.",
      "O zero está em °C, qualquer que seja a unidade das leituras."}},
    {Message::PortBusy,
     {"Busy: held by another program. Close the program that uses the port.",
      "端口忙: 被另一个程序占用. 请关闭使用该端口的程序.",
      "連接埠忙: 被另一個程式佔用. 請關閉使用該連接埠的程式.",
      "Ocupada: retida por outro programa. Feche o programa que usa a porta."}},
    {Message::PortDenied,
     {"Permission denied: the device belongs to group %1; add your user to it and log in again.",
      "权限被拒绝: 设备属于组 %1; 请将您的用户加入该组并重新登录.",
      "權限被拒絕: 裝置屬於群組 %1; 請將您的使用者加入該群組並重新登入.",
      "Permissão negada: o dispositivo pertence ao grupo %1; adicione o seu utilizador a ele e "
      "entre de novo."}},
    {Message::PortDeniedNoGroup,
     {"Permission denied: no group you could join may use it. Ask the administrator.",
      "权限被拒绝: 没有可加入的组能使用它. 请联系管理员.",
      "權限被拒絕: 沒有可加入的群組能使用它. 請聯絡管理員.",
      "Permissão negada: nenhum grupo a que possa juntar-se pode usá-lo. Pergunte ao administrador."}},
    {Message::PortAbsent,
     {"Absent: check that the modem is plugged in and which COM name its device has.",
      "不存在: 请检查调制解调器是否已插入, 以及其设备对应的 COM 名称.",
      "不存在: 請檢查數據機是否已插入, 以及其裝置對應的 COM 名稱.",
      "Ausente: verifique se o modem está ligado e que nome COM tem o seu dispositivo."}},
    {Message::PortFails,
     {"It does not open as a serial port (%1).", "无法作为串行口打开 (%1).",
      "無法作為串列埠打開 (%1).", "Não abre como porta serial (%1)."}},
};

} // namespace

// Used directly for HART-IP targets and, through serialGiveUpText, for COM ports.
// MainWindow::failureText passes MonitoringTimeout, ReadingError or WriteUnanswered as the
// message. The result is one line or two, split by a newline, and the box shows it as it stands.
QString giveUpText(Message message, hart::Heard heard, int language)
{
    // Looked up before the switch because each outcome starts with this text; the cases only
    // decide whether a hint follows. ReadingError with Unfitting, for example, gives the reading
    // error, a newline and then the question whether this is another kind of device.
    const QString text = messageText(message, language);
    switch (heard) {
    case hart::Heard::Unfitting:
        return text + QLatin1Char('\n') + messageText(Message::AnswersUnfitting, language);
    case hart::Heard::OtherMaster:
        return text + QLatin1Char('\n') + messageText(Message::AnswersOtherMaster, language);
    // These values add no hint. They are listed instead of being covered by a default, so a
    // compiler that checks switches over enums can point out a new Heard value that has no
    // decision here. Noise gets this far only when giveUpText is called directly, as for a HART-IP
    // target, which has no line setting to blame.
    case hart::Heard::Nothing:
    case hart::Heard::Noise:
    case hart::Heard::Damaged:
    case hart::Heard::Refused:
        break;
    }
    // Also reached if heard holds a value outside the listed ones, so the caller still gets the
    // plain message.
    return text;
}

// Differs from giveUpText in the Noise case alone; failureText picks it when the selected entry is
// not a HART-IP target.
QString serialGiveUpText(Message message, hart::Heard heard, int language)
{
    // Has to come before the call below: giveUpText returns the bare message for Noise, and the
    // pointer to the line setting menu would be missing.
    if (heard == hart::Heard::Noise)
        return messageText(message, language) + QLatin1Char('\n')
               + messageText(Message::LineSettingMaybeWrong, language);
    // The message is passed on as a key, not as text, so it is looked up once and the first line
    // cannot appear twice.
    return giveUpText(message, heard, language);
}

// A linear search through the table, which is cheap enough for texts shown after a click or a
// status change. The caller gets a new QString and can fill markers in it without touching the
// table.
QString messageText(Message message, int language)
{
    // The same column serves whichever row matches, so it is worked out once, ahead of the loop.
    // It must lie between 0 and 3, since it indexes the four strings without a further check.
    const int column = languageColumn(language);
    for (const MessageRow &row : kMessages) {
        // The first matching row wins, so a second row with the same key would never be used. The
        // string of the chosen column, not the English one, is the source text for the translation
        // lookup; rewording it also changes what a translation file must contain to match. Without
        // a matching translation Qt returns the source text itself, read as UTF-8.
        if (row.key == message)
            return QCoreApplication::translate("MainWindow", row.text[column]);
    }
    // Reached when no row has the key. An empty text is not reported here, and showResult opens no
    // box for one, so a forgotten row can show up as a warning that stays away.
    return QString();
}
