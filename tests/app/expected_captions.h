/*
 * Holds the expected window texts as constant tables. Each row pairs an object name with its text,
 * and the position in a text array selects the language, in the same order for the tables and for
 * the two host messages. kCaptions and kTargetCaptions hold the translated captions, the second
 * for the HART-IP menu items and dialog, while kFixedCaptions holds texts that stay the same in
 * all four languages. The tables carry no count or end marker, so a loop over them has to go by
 * array size.
 */
#pragma once

// The captions each interface language puts on the window, as the users know them.

namespace expected {

// One caption in four languages. A row needs all four texts: a shorter list would still compile
// and leave null pointers at the end. For label_19, text[0] is "Serial Port:" and text[3] is
// "Porta serial:".
struct Row
{
    // The object's name identifies the row, since texts repeat: label_4 and label_5 both read
    // "Zero:" in English but differ in Chinese.
    const char *object;
    const char *text[4]; // English, Simplified Chinese, Traditional Chinese, Portuguese
};

// Captions in the order they are applied.
inline const Row kCaptions[] = {
    {"label_18", {"State:", "状态:", "狀態:", "Estado:"}},
    {"label_Status", {"Wait operation", "等待操作", "等待操作", "Espere a operação"}},
    {"label_19", {"Serial Port:", "串口号:", "串口號:", "Porta serial:"}},
    {"groupBox_Monitor", {"Monitor", "过程监控", "過程監控", "Monitor"}},
    {"label_8", {"PV:", "测量值:", "測量值:", "PV:"}},
    {"label_9", {"Current:", "电流值:", "電流值:", "Corrente:"}},
    {"label_10", {"Percent:", "百分比:", "百分比:", "Por cento:"}},
    {"label_22", {"CJC:", "冷端温度:", "冷端溫度:", "CJC:"}},
    {"pushButton_MonitoringStart", {"Start", "启动", "啟動", "Início"}},
    {"pushButton_MonitoringStop", {"Stop", "停止", "停止", "Pare"}},
    {"groupBox_ParameterSetp", {"Parameter Setp", "设定组态", "設定組態", "Parâmetro Setup"}},
    {"label", {"Type:", "传感器类型:", "傳感器類型:", "Tipo:"}},
    {"label_4", {"Zero:", "量程下限:", "量程下限:", "Zero:"}},
    {"label_3", {"Full:", "量程上限:", "量程上限:", "Completo:"}},
    {"label_2", {"Unit:", "温度单位:", "溫度單位:", "Unidade:"}},
    {"label_6", {"Damp:", "阻尼:", "阻尼:", "Amortecimento:"}},
    {"pushButton_ReadConfigure", {"Read", "读取", "讀取", "Leitura"}},
    {"pushButton_WriteConfigure", {"Edit", "修改", "修改", "Editar"}},
    {"groupBox_PvOffset", {"PV Offset", "主变量迁移", "主變量遷移", "Deslocamento de PV"}},
    {"label_5", {"Zero:", "零点:", "零點:", "Zero:"}},
    {"label_7", {"Gain:", "增溢:", "增溢:", "Ganho:"}},
    {"pushButton_PvRead", {"Read", "读取", "讀取", "Leitura"}},
    {"pushButton_PvWrite", {"Edit", "修改", "修改", "Editar"}},
    {"groupBox_CjcOffset", {"CJC Offset", "冷端迁移", "冷端遷移", "Deslocamento do CJC"}},
    {"label_11", {"Zero:", "零点:", "零點:", "Zero:"}},
    {"label_15", {"Gain:", "增溢:", "增溢:", "Ganho:"}},
    {"pushButton_TmpRead", {"Read", "读取", "讀取", "Leitura"}},
    {"pushButton_TmpWrite", {"Edit", "修改", "修改", "Editar"}},
    {"groupBox_CurrentSetp",
     {"0-20mA Setup", "0-20mA输出微调", "0-20mA輸出微調", "Configuração de 4 a 20mA"}},
    {"label_14", {"Adjust Point:", "调整点:", "調整點:", "Ajuste o ponto:"}},
    {"pushButton_Current_In", {"In Check", "进入校准", "進入校準", "Confirmar"}},
    {"pushButton_Current_Add", {"Adjust+", "微调+", "微調+", "Ajustar+"}},
    {"pushButton_Current_Sub", {"Adjust-", "微调-", "微調-", "Ajustar-"}},
};

// The port list menu's HART-IP items and the dialog that adds a target (its title under the
// dialog's own name).
inline const Row kTargetCaptions[] = {
    {"addHartIpTarget",
     {"Add HART-IP target…", "添加 HART-IP 目标…", "新增 HART-IP 目標…", "Adicionar destino HART-IP…"}},
    {"removeHartIpTarget",
     {"Remove HART-IP target", "移除 HART-IP 目标", "移除 HART-IP 目標", "Remover destino HART-IP"}},
    {"hartIpTargetDialog",
     {"Add HART-IP target", "添加 HART-IP 目标", "新增 HART-IP 目標", "Adicionar destino HART-IP"}},
    {"label_hartIpHost", {"Host:", "主机:", "主機:", "Host:"}},
    {"label_hartIpPort", {"Port:", "端口:", "端口:", "Porta:"}},
    {"label_hartIpProtocol", {"Protocol:", "协议:", "協議:", "Protocolo:"}},
    {"hartIpRouted",
     {"Through a multiplexer", "经多路复用器", "經多路復用器", "Através de um multiplexador"}},
    {"label_hartIpCard", {"I/O card:", "I/O 卡:", "I/O 卡:", "Cartão de E/S:"}},
    {"label_hartIpChannel", {"Channel:", "通道:", "通道:", "Canal:"}},
    {"hartIpAdd", {"Add", "添加", "新增", "Adicionar"}},
    {"hartIpCancel", {"Cancel", "取消", "取消", "Cancelar"}},
};

// What the target dialog says of a refused host.
inline const char *const kHostEmpty[4] = {"The host cannot be empty.", "主机不能为空.", "主機不能為空.",
                                          "O host não pode ser vazio."};
// Indexed like Row::text, so [1] is Simplified Chinese. The sample hosts are the same in each
// language and only the words around them change.
inline const char *const kHostInvalid[4] = {
    "The host is not a name or an address: write it as, for example, 10.0.0.5 or plant-gw",
    "主机不是有效的名称或地址: 例如 10.0.0.5 或 plant-gw",
    "主機不是有效的名稱或地址: 例如 10.0.0.5 或 plant-gw",
    "O host não é um nome nem um endereço: escreva-o, por exemplo, como 10.0.0.5 ou plant-gw"};

// Captions no language changes.
struct Fixed
{
    const char *object;
    // A single text, since it is the same whichever language is chosen. Characters such as ℃ lie
    // outside ASCII, so a reader has to decode these bytes in the encoding the literals are
    // compiled to.
    const char *text;
};

// None of these objects has a row in kCaptions; one listed in both would have two expectations.
inline const Fixed kFixedCaptions[] = {
    {"label_21", "℃"},   {"label_13", "mA"},         {"label_17", "%"},
    {"label_23", "℃"},   {"radioButton_4mA", "4mA"}, {"radioButton_20mA", "20mA"},
    {"label_12", ""},
};

} // namespace expected
