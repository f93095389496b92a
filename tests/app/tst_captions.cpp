// The caption sets and the message catalogue as plain tables, every language and the column rule.
#include "captions.h"
#include "messages.h"
#include "port_name.h"

#include "expected_captions.h"

#include <QtTest>

#include <climits>

namespace {

// Pairs a catalogue key with the texts that messageText() must return for it. message_data() turns
// a row into four test rows, one per language, and otherLanguagesReadAsEnglish() reads text[0] as
// the fallback for a language outside 0 to 3.
struct MessageRow
{
    Message key;
    // Indexed by language number: 0 English, 1 Simplified, 2 Traditional, 3 Portuguese, the same
    // order as kLanguageNames. The strings are UTF-8 and must be read with QString::fromUtf8(), as
    // a Latin-1 reading would garble the Chinese and the accents.
    const char *text[4];
};

// Texts are compared whole, so the blanks before a closing quote are part of the expected value
// and must survive editing. The message tests walk this table and not the enum: a new Message is
// tested once it has a row here. The two host messages take their texts from expected_captions.h,
// which the HART-IP target tests use too.
const MessageRow kExpectedMessages[] = {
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
      "变送器已确认写入, 但无法读回. 请重新读取配置.", "變送器已確認寫入, 但無法讀回. 請重新讀取配置.",
      "O transmissor confirmou a escrita, mas não foi possível lê-la de volta. Leia a "
      "configuração novamente."}},
    {Message::TargetHostEmpty,
     {expected::kHostEmpty[0], expected::kHostEmpty[1], expected::kHostEmpty[2],
      expected::kHostEmpty[3]}},
    {Message::TargetHostInvalid,
     {expected::kHostInvalid[0], expected::kHostInvalid[1], expected::kHostInvalid[2],
      expected::kHostInvalid[3]}},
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
};

// Used for row tags alone, so a failing row names its language. The order has to follow the
// language numbers, or a failure would be reported under the wrong one.
const char *const kLanguageNames[4] = {"English", "Simplified", "Traditional", "Portuguese"};

} // namespace

// Checks lookups that need no window: caption sets, target captions, messages and port names. Qt
// Test runs each slot once per row of the slot with the same name plus _data, so the two names
// have to change together.
class tst_Captions : public QObject
{
    Q_OBJECT

private slots:
    void captionSet_data();
    void captionSet();
    void targetCaptions_data();
    void targetCaptions();
    void otherLanguagesReadAsEnglish_data();
    void otherLanguagesReadAsEnglish();
    void sharedTexts();
    void message_data();
    void message();
    void trailingBlanksKept();
    void portNames_data();
    void portNames();
};

void tst_Captions::captionSet_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("title");
    // The two Chinese sets share one banner, and Portuguese has a banner and a title of its own.
    // The names are joined to the resource prefix below, so row 0 expects
    // ":/new/images/images/logoE.jpg".
    const char *banners[4] = {"logoE.jpg", "logo1.jpg", "logo1.jpg", "Protuguese1.jpg"};
    const char *titles[4] = {"Termiva V3.6", "Termiva V3.6", "Termiva V3.6", "Termiva v 3.7"};
    for (int language = 0; language < 4; ++language)
        QTest::newRow(kLanguageNames[language])
            << language << QStringLiteral(":/new/images/images/") + QLatin1String(banners[language])
            << QString::fromUtf8(titles[language]);
}

void tst_Captions::captionSet()
{
    QFETCH(int, language);
    QFETCH(QString, banner);
    QFETCH(QString, title);

    const CaptionSet set = captionsFor(language);
    QCOMPARE(set.banner, banner);
    QCOMPARE(set.title, title);
    // A failed QCOMPARE returns from the test, so the loop below runs only when both tables have
    // the same length and cannot index past the shorter one. The cast gives both sides the same
    // type, which QCOMPARE needs.
    QCOMPARE(set.captions.size(), int(std::size(expected::kCaptions)));
    // Position counts as well as content: entry i must name the same object as entry i of the
    // expected table. sharedTexts() relies on this order when it takes the status line from
    // position 1.
    for (int i = 0; i < set.captions.size(); ++i) {
        QCOMPARE(set.captions[i].object, QString::fromLatin1(expected::kCaptions[i].object));
        QCOMPARE(set.captions[i].text, QString::fromUtf8(expected::kCaptions[i].text[language]));
    }
}

void tst_Captions::targetCaptions_data()
{
    QTest::addColumn<int>("language");
    for (int language = 0; language < 4; ++language)
        QTest::newRow(kLanguageNames[language]) << language;
}

void tst_Captions::targetCaptions()
{
    QFETCH(int, language);

    const QVector<Caption> captions = targetCaptionsFor(language);
    // Compared before the loop for the same reason as in captionSet(): a caption too many or too
    // few ends the test here, not in an out-of-range read.
    QCOMPARE(captions.size(), int(std::size(expected::kTargetCaptions)));
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(captions[i].object, QString::fromLatin1(expected::kTargetCaptions[i].object));
        QCOMPARE(captions[i].text, QString::fromUtf8(expected::kTargetCaptions[i].text[language]));
    }
}

void tst_Captions::otherLanguagesReadAsEnglish_data()
{
    QTest::addColumn<int>("language");
    // -1 and 4 are the nearest values on either side of the valid range 0 to 3, where a comparison
    // that is off by one would show.
    QTest::newRow("-1") << -1;
    QTest::newRow("4") << 4;
    QTest::newRow("99") << 99;
    // The two extremes would expose a lookup that does arithmetic on the language before checking
    // its range.
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void tst_Captions::otherLanguagesReadAsEnglish()
{
    QFETCH(int, language);

    // The reference is what the code itself returns for language 0. captionSet() ties that set to
    // the expected table, so the two tests together fix the fallback text.
    const CaptionSet english = captionsFor(0);
    const CaptionSet set = captionsFor(language);
    QCOMPARE(set.banner, english.banner);
    QCOMPARE(set.title, english.title);
    QCOMPARE(set.captions.size(), english.captions.size());
    for (int i = 0; i < set.captions.size(); ++i)
        QCOMPARE(set.captions[i].text, english.captions[i].text);

    // Messages are held against the table directly, so this loop finds a wrong fallback even if
    // messageText() were wrong for English as well.
    for (const MessageRow &row : kExpectedMessages)
        QCOMPARE(messageText(row.key, language), QString::fromUtf8(row.text[0]));

    const QVector<Caption> englishTargets = targetCaptionsFor(0);
    const QVector<Caption> targets = targetCaptionsFor(language);
    QCOMPARE(targets.size(), englishTargets.size());
    for (int i = 0; i < targets.size(); ++i)
        QCOMPARE(targets[i].text, englishTargets[i].text);
}

// Where the languages share a text, the window shows the same thing.
void tst_Captions::sharedTexts()
{
    // the starting status line is the waiting text of the status catalogue
    for (int language = -1; language <= 4; ++language)
        QCOMPARE(captionsFor(language).captions.at(1).text,
                 messageText(Message::WaitOperation, language));
    // Languages 1 and 2 are the two Chinese sets. These three messages read the same in both, so
    // changing one set alone fails here as well as in message().
    QCOMPARE(messageText(Message::WaitOperation, 2), messageText(Message::WaitOperation, 1));
    QCOMPARE(messageText(Message::SystemBusy, 2), messageText(Message::SystemBusy, 1));
    QCOMPARE(messageText(Message::NoPortAvailable, 2), messageText(Message::NoPortAvailable, 1));
    // Portuguese keeps the English words for this message, so language 3 must equal language 0.
    QCOMPARE(messageText(Message::SystemBusy, 3), messageText(Message::SystemBusy, 0));

    // lower range label reads like the offset zero labels in English and Portuguese
    for (int language : {0, 3}) {
        // The labels are found by object name and not by position, so this check survives a
        // reordering of the caption set. A label that is missing leaves its string empty.
        const CaptionSet set = captionsFor(language);
        QString lower, pvZero, cjcZero;
        for (const Caption &c : set.captions) {
            if (c.object == QLatin1String("label_4"))
                lower = c.text;
            else if (c.object == QLatin1String("label_5"))
                pvZero = c.text;
            else if (c.object == QLatin1String("label_11"))
                cjcZero = c.text;
        }
        // The literal comes first on purpose: if none of the three labels were found, all three
        // strings would be empty and the two comparisons below would pass among themselves.
        QCOMPARE(lower, QStringLiteral("Zero:"));
        QCOMPARE(pvZero, lower);
        QCOMPARE(cjcZero, lower);
    }
}

void tst_Captions::message_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    for (const MessageRow &row : kExpectedMessages) {
        for (int language = 0; language < 4; ++language) {
            // The key travels through the test table as an int and message() casts it back to
            // Message. The tag joins the English text and the language, for example "In
            // Check/Portuguese".
            QTest::addRow("%s/%s", row.text[0], kLanguageNames[language])
                << language << int(row.key) << QString::fromUtf8(row.text[language]);
        }
    }
}

void tst_Captions::message()
{
    QFETCH(int, language);
    QFETCH(int, key);
    QFETCH(QString, expected);
    QCOMPARE(messageText(Message(key), language), expected);
}

void tst_Captions::trailingBlanksKept()
{
    // "Reading Error" has 13 characters and 11 blanks follow, which makes 24. Counting catches a
    // trimmed or padded text that looks the same in a failure log.
    QCOMPARE(messageText(Message::ReadingError, 0).size(), 24);
    QCOMPARE(messageText(Message::ModifyCompleteConfig, 0).size(), 26);
    QCOMPARE(messageText(Message::ModifyCompleteOffset, 0).size(), 26);
    // The two completion messages have the same words in Portuguese but not the same padding: 17
    // characters plus 14 blanks give 31 here, and 17 plus 8 give 25 for the offset message below.
    // Merging the two keys would break one of them.
    QCOMPARE(messageText(Message::ModifyCompleteConfig, 3).size(), 31);
    QCOMPARE(messageText(Message::ModifyCompleteOffset, 3).size(), 25);
    QCOMPARE(messageText(Message::PortNotOpen, 0), QStringLiteral("The serial port is not open "));
    QVERIFY(messageText(Message::MonitoringTimeout, 1).endsWith(QLatin1String(".            ")));
}

void tst_Captions::portNames_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("open");
    QTest::newRow("1") << 1 << "COM1" << "COM1";
    QTest::newRow("9") << 9 << "COM9" << "COM9";
    QTest::newRow("10") << 10 << "COM10" << "\\\\.\\COM10";
    QTest::newRow("12") << 12 << "COM12" << "\\\\.\\COM12";
    // The number comes from the constant and the names are literal, so this row also fails if the
    // highest port is no longer 256.
    QTest::newRow("256") << hart::kPortCount << "COM256" << "\\\\.\\COM256";
}

void tst_Captions::portNames()
{
    QFETCH(int, number);
    QFETCH(QString, display);
    QFETCH(QString, open);
    // The open name is made from the display name and not from the number, so the text picked in
    // the port list is enough to open the port.
    QCOMPARE(hart::portDisplayName(number), display);
    QCOMPARE(hart::portOpenName(display), open);
    QCOMPARE(hart::portOpenName(QString()), QString()); // empty list: opened under the empty name
}

// The guiless main creates a QCoreApplication, so this test runs without a display. A check that
// needs a widget or a pixmap would not work in this program.
QTEST_GUILESS_MAIN(tst_Captions)
#include "tst_captions.moc"
