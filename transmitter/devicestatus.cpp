/*
 * Puts the two status bytes of a transmitter's answer into words in one of four languages. Fixed
 * tables pair a bit or a code with its four texts, and column() turns the caller's language number
 * into an index into them. The response code is read either as a set of communication error flags
 * or as a single code, while the device status is a set of flags. statusWords() joins both
 * readings into one line.
 */
#include "devicestatus.h"

namespace transmitter {

namespace {

// Anything outside 1 ... 3, negative numbers included, falls back to English, which keeps the
// index within the four-element arrays.
int column(int language) { return (language >= 1 && language <= 3) ? language : 0; }

struct Named
{
    // One bit in the device status and communication error tables, a whole code in kCodes; the
    // lookups differ accordingly.
    quint8 key;
    const char *text[4]; // English, Simplified Chinese, Traditional Chinese, Portuguese
};

// The order here is the order in which deviceStatusNames() lists the flags.
const Named kDeviceBits[] = {
    {devicestatus::Malfunction,
     {"device malfunction", "设备故障", "設備故障", "falha do dispositivo"}},
    {devicestatus::ConfigurationChanged,
     {"configuration changed", "组态已更改", "組態已變更", "configuração alterada"}},
    {devicestatus::ColdStart, {"cold start", "冷启动", "冷啟動", "partida a frio"}},
    {devicestatus::MoreStatus,
     {"more status available", "有更多状态信息", "有更多狀態資訊", "mais status disponível"}},
    {devicestatus::CurrentFixed,
     {"loop current fixed", "回路电流固定", "迴路電流固定", "corrente de malha fixa"}},
    {devicestatus::CurrentSaturated,
     {"loop current saturated", "回路电流饱和", "迴路電流飽和", "corrente de malha saturada"}},
    {devicestatus::NonPrimaryOutOfLimits,
     {"non-primary variable out of limits", "非主变量超限", "非主變量超限",
      "variável não primária fora dos limites"}},
    {devicestatus::PrimaryOutOfLimits,
     {"primary variable out of limits", "主变量超限", "主變量超限",
      "variável primária fora dos limites"}},
};

// Matched by equality, unlike the two flag tables. A code without a row gets a numbered generic
// text from responseCodeWords().
const Named kCodes[] = {
    {0, {"success", "成功", "成功", "sucesso"}},
    {1, {"undefined", "未定义", "未定義", "indefinido"}},
    {2, {"invalid selection", "无效选择", "無效選擇", "seleção inválida"}},
    {3, {"passed parameter too large", "参数过大", "參數過大", "parâmetro grande demais"}},
    {4, {"passed parameter too small", "参数过小", "參數過小", "parâmetro pequeno demais"}},
    {5,
     {"too few data bytes received", "接收的数据字节过少", "接收的資料位元組過少",
      "poucos bytes de dados recebidos"}},
    {6,
     {"device-specific command error", "设备专用命令错误", "設備專用命令錯誤",
      "erro de comando específico do dispositivo"}},
    {7,
     {"in write-protect mode", "处于写保护模式", "處於寫保護模式",
      "em modo de proteção contra escrita"}},
    {16, {"access restricted", "访问受限", "存取受限", "acesso restrito"}},
    {responsecode::Busy, {"busy", "设备忙", "設備忙碌", "ocupado"}},
    {33,
     {"delayed response initiated", "延迟响应已启动", "延遲回應已啟動",
      "resposta atrasada iniciada"}},
    {34,
     {"delayed response running", "延迟响应进行中", "延遲回應進行中",
      "resposta atrasada em andamento"}},
    {35,
     {"delayed response dead", "延迟响应已失效", "延遲回應已失效", "resposta atrasada perdida"}},
    {36,
     {"delayed response conflict", "延迟响应冲突", "延遲回應衝突",
      "conflito de resposta atrasada"}},
    {responsecode::NotImplemented,
     {"command not implemented", "命令未实现", "命令未實作", "comando não implementado"}},
};

const Named kCommErrors[] = {
    {commerror::VerticalParity,
     {"vertical parity error", "垂直奇偶校验错误", "垂直同位檢查錯誤", "erro de paridade vertical"}},
    {commerror::Overrun, {"overrun error", "溢出错误", "溢位錯誤", "erro de overrun"}},
    {commerror::Framing, {"framing error", "帧错误", "訊框錯誤", "erro de enquadramento"}},
    {commerror::LongitudinalParity,
     {"longitudinal parity error", "纵向奇偶校验错误", "縱向同位檢查錯誤",
      "erro de paridade longitudinal"}},
    {commerror::BufferOverflow,
     {"buffer overflow", "缓冲区溢出", "緩衝區溢位", "estouro de buffer"}},
};

const char *const kNoFlags[4] = {"no flags", "无标志", "無旗標", "sem sinalizações"};
const char *const kCommunicationError[4] = {"communication error", "通信错误", "通訊錯誤",
                                            "erro de comunicação"};
// The %1 must survive in each translation, since the callers fill the number in with arg().
const char *const kReservedBit[4] = {"reserved bit %1", "保留位 %1", "保留位元 %1",
                                     "bit reservado %1"};
const char *const kSpecificError[4] = {"command-specific error %1", "命令专用错误 %1",
                                       "命令專用錯誤 %1", "erro específico do comando %1"};
const char *const kSpecificWarning[4] = {"command-specific warning %1", "命令专用警告 %1",
                                         "命令專用警告 %1", "aviso específico do comando %1"};

// Chinese lists read better with the ideographic comma.
QString separator(int language)
{
    const int c = column(language);
    return c == 1 || c == 2 ? QStringLiteral("、") : QStringLiteral(", ");
}

QString text(const char *const texts[4], int language)
{
    return QString::fromUtf8(texts[column(language)]);
}

} // namespace

// Expects a single bit: 0 or a combination of bits matches no row and gives nullptr. The result is
// UTF-8 and points to a string literal, so it stays valid and must not be freed.
const char *deviceStatusBitName(quint8 bit, int language)
{
    for (const Named &n : kDeviceBits)
        if (n.key == bit)
            return n.text[column(language)];
    return nullptr;
}

QStringList deviceStatusNames(quint8 status, int language)
{
    QStringList names;
    for (const Named &n : kDeviceBits)
        if (status & n.key)
            names << QString::fromUtf8(n.text[column(language)]);
    return names;
}

QString deviceStatusWords(quint8 status, int language)
{
    // Handled apart because joining an empty list would give an empty text.
    if (status == 0)
        return text(kNoFlags, language);
    return deviceStatusNames(status, language).join(separator(language));
}

bool isWarning(quint8 code)
{
    // Codes outside these values count as errors: 8 is a warning, 9 is not.
    return code == 8 || code == 14 || (code >= 24 && code <= 27) || code == 30 || code == 31
        || (code >= 96 && code <= 127);
}

QString responseCodeWords(quint8 code, int language)
{
    const int c = column(language);
    // Must come before the code lookup, because in a communication error the bits are separate
    // flags and several can be set at once.
    if (isCommunicationError(code)) {
        QStringList parts;
        for (const Named &n : kCommErrors)
            if (code & n.key)
                parts << QString::fromUtf8(n.text[c]);
        // Bits without a row in kCommErrors are still reported, after the named ones, so that a
        // set bit is not lost: 0x04 adds "reserved bit 0x04".
        for (quint8 reserved : {quint8(0x04), quint8(0x01)})
            if (code & reserved)
                parts << text(kReservedBit, language).arg(hexStatus(reserved));
        QString words = text(kCommunicationError, language);
        // With no flag set the general text stands alone, without a dangling colon.
        if (!parts.isEmpty())
            words += QStringLiteral(": ") + parts.join(separator(language));
        return words;
    }
    for (const Named &n : kCodes)
        if (n.key == code)
            return QString::fromUtf8(n.text[c]);
    // Reached when kCodes has no row: 8 becomes "command-specific warning 8" and 9
    // "command-specific error 9".
    return text(isWarning(code) ? kSpecificWarning : kSpecificError, language).arg(code);
}

QString statusWords(quint8 responseCode, quint8 deviceStatus)
{
    // No language is passed here or below, so both parts use the declared default; the joining ";
    // device: " is fixed English.
    QString words = responseCodeWords(responseCode);
    // The second byte is put into words only when the response code says it holds a device status.
    if (carriesDeviceStatus(responseCode))
        words += QStringLiteral("; device: ") + deviceStatusWords(deviceStatus);
    return words;
}

QString hexStatus(quint8 byte)
{
    // toUpper() raises the prefix along with the digits, so the prefix is put back afterwards: 10
    // goes from 0x0a through 0X0A to 0x0A.
    return QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper().replace(
        QLatin1String("0X"), QLatin1String("0x"));
}

} // namespace transmitter
