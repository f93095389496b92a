// Configuration files from the configuration group's context menu: the form saved to a file, a
// file opened into the form (written, as ever, by Editar), and a file compared with what the
// transmitter holds. The change log's viewer hangs in the port list's context menu.
#include "configfiles.h"
#include "filedialog.h"
#include "language.h"
#include "mainwindow.h"
#include "operator.h"
#include "messages.h"
#include "ui_mainwindow.h"

#include "configfile.h"
#include "operations.h"
#include "requests.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace transmitter;

namespace {

// One text in the four languages, tied to its FileText by key and not by position.
struct TextRow
{
    FileText key;
    const char *text[4]; // English, Simplified Chinese, Traditional Chinese, Portuguese
};

// fileText searches this table by key, so rows may stand in any order, but a FileText without a
// row shows as an empty string. A %1 must be kept in all four languages, because the callers fill
// it with arg.
const TextRow kTexts[] = {
    {FileText::SaveConfiguration,
     {"Save configuration…", "保存配置…", "保存配置…", "Guardar configuração…"}},
    {FileText::OpenConfiguration,
     {"Open configuration…", "打开配置…", "打開配置…", "Abrir configuração…"}},
    {FileText::CompareWithTransmitter,
     {"Compare with the transmitter…", "与变送器比较…", "與變送器比較…", "Comparar com o transmissor…"}},
    {FileText::ChangeHistory,
     {"Change history…", "修改记录…", "修改記錄…", "Histórico de alterações…"}},
    {FileText::FileFilter,
     {"Configuration files (*.json)", "配置文件 (*.json)", "配置檔案 (*.json)",
      "Arquivos de configuração (*.json)"}},
    {FileText::FileRefused,
     {"The file cannot be used; nothing was changed:\n%1", "文件不能使用, 未作任何修改:\n%1",
      "檔案不能使用, 未作任何修改:\n%1", "O arquivo não pode ser usado; nada foi alterado:\n%1"}},
    {FileText::FileNotSaved,
     {"The configuration was not saved:\n%1", "配置未保存:\n%1", "配置未保存:\n%1",
      "A configuração não foi guardada:\n%1"}},
    {FileText::ComparisonTitle,
     {"Comparison with the transmitter", "与变送器比较", "與變送器比較", "Comparação com o transmissor"}},
    {FileText::ComparisonSame,
     {"The transmitter holds the configuration of %1.", "变送器的配置与 %1 相同.",
      "變送器的配置與 %1 相同.", "O transmissor tem a configuração de %1."}},
    {FileText::ComparisonDiffers,
     {"The transmitter differs from %1:", "变送器与 %1 不同:", "變送器與 %1 不同:",
      "O transmissor difere de %1:"}},
    {FileText::ColumnField, {"Field", "字段", "欄位", "Campo"}},
    {FileText::ColumnFile, {"File", "文件", "檔案", "Arquivo"}},
    {FileText::ColumnTransmitter, {"Transmitter", "变送器", "變送器", "Transmissor"}},
    {FileText::FieldSensor, {"Sensor type", "传感器类型", "傳感器類型", "Tipo de sensor"}},
    {FileText::FieldUnit, {"Unit", "单位", "單位", "Unidade"}},
    {FileText::FieldDamping, {"Damping", "阻尼", "阻尼", "Amortecimento"}},
    {FileText::FieldLower, {"Lower range", "量程下限", "量程下限", "Limite inferior"}},
    {FileText::FieldUpper, {"Upper range", "量程上限", "量程上限", "Limite superior"}},
    {FileText::FieldPvZero, {"PV zero", "PV 零点", "PV 零點", "Zero PV"}},
    {FileText::FieldPvGain, {"PV gain", "PV 增益", "PV 增益", "Ganho PV"}},
    {FileText::FieldCjcZero, {"CJC zero", "CJC 零点", "CJC 零點", "Zero CJC"}},
    {FileText::FieldCjcGain, {"CJC gain", "CJC 增益", "CJC 增益", "Ganho CJC"}},
    {FileText::LogTitle, {"Change history", "修改记录", "修改記錄", "Histórico de alterações"}},
    {FileText::LogEmpty,
     {"No change has been logged yet (%1).", "尚无修改记录 (%1).", "尚無修改記錄 (%1).",
      "Nenhuma alteração registada ainda (%1)."}},
    {FileText::LogUnreadable,
     {"The change log cannot be read: %1", "无法读取修改记录: %1", "無法讀取修改記錄: %1",
      "O histórico de alterações não pode ser lido: %1"}},
    {FileText::LogProblems,
     {"%1 lines that are no entries were left out.", "%1 行不是记录, 已略过.",
      "%1 行不是記錄, 已略過.", "%1 linhas que não são registos foram omitidas."}},
    {FileText::ColumnTime, {"Time", "时间", "時間", "Hora"}},
    {FileText::ColumnPort, {"Port", "端口", "埠", "Porta"}},
    {FileText::ColumnOperation, {"Operation", "操作", "操作", "Operação"}},
    {FileText::ColumnOutcome, {"Outcome", "结果", "結果", "Resultado"}},
    {FileText::ColumnUser, {"User", "用户", "使用者", "Utilizador"}},
    {FileText::ColumnBefore, {"Before", "修改前", "修改前", "Antes"}},
    {FileText::ColumnSent, {"Sent", "已发送", "已發送", "Enviado"}},
    {FileText::ColumnStored, {"Stored", "已存储", "已儲存", "Guardado"}},
    {FileText::OutcomeConfirmed, {"confirmed", "已确认", "已確認", "confirmado"}},
    {FileText::OutcomeRefused,
     {"refused (code %1)", "被拒绝 (代码 %1)", "被拒絕 (代碼 %1)", "recusado (código %1)"}},
    {FileText::OutcomeNoAnswer, {"no answer", "无应答", "無應答", "sem resposta"}},
};

// The form's configuration as Editar would send it, or the message Editar would show.
std::optional<ConfigRecord> formRecord(const Ui::MainWindow &ui, const ShownValue &lowerShown,
                                       const ShownValue &upperShown, Message *problem)
{
    // Entry 0 and -1, which Qt gives for no selection, both count as nothing chosen. Real choices
    // start at entry 1, so the code is the entry less one: entry 3 gives code 2.
    const int sensorEntry = ui.comboBox_SensorType->currentIndex();
    const int unitEntry = ui.comboBox_TempUnit->currentIndex();
    const QString lower = ui.lineEdit_Lsp->text();
    const QString upper = ui.lineEdit_Usp->text();
    const std::optional<float> lowerValue = parseNumber(lower);
    const std::optional<float> upperValue = parseNumber(upper);
    // The first failing check decides the one message the user gets. Blank is tested before
    // number, so that an empty field has its own message.
    if (sensorEntry <= 0)
        *problem = Message::SensorTypeError;
    else if (unitEntry <= 0)
        *problem = Message::TemperatureUnitError;
    else if (isBlank(lower))
        *problem = Message::LowerRangeEmpty;
    else if (isBlank(upper))
        *problem = Message::UpperRangeEmpty;
    else if (!lowerValue)
        *problem = Message::LowerRangeNotNumber;
    else if (!upperValue)
        *problem = Message::UpperRangeNotNumber;
    else {
        // The checks above keep these subtractions from wrapping: entry 0 would become 255 in a
        // quint8.
        const quint8 unit = quint8(unitEntry - 1);
        ConfigRecord record = configWriteRecord(quint8(sensorEntry - 1), unit,
                                                quint8(parseInteger(ui.comboBox_Damp->currentText())),
                                                *lowerValue, *upperValue);
        // The parsed numbers put in by configWriteRecord are replaced here. rangeValueToWrite also
        // gets the typed text and the value last shown with its unit and raw form, so both ends
        // must be passed with their own shown value.
        record.lower = rangeValueToWrite(unit, lower, *lowerValue, lowerShown);
        record.upper = rangeValueToWrite(unit, upper, *upperValue, upperShown);
        return record;
    }
    // Reached only after a check has set *problem. On success *problem keeps whatever the caller
    // put there.
    return std::nullopt;
}

// The offsets when all four fields hold numbers: a file keeps them only then.
std::optional<configfile::Offsets> formOffsets(const Ui::MainWindow &ui)
{
    // The order fixes the indexes used below: 0 and 1 are the PV zero and gain, 2 and 3 those of
    // the CJC, whose fields are named Tmp on the form.
    const std::optional<float> values[] = {parseNumber(ui.lineEdit_PvZero->text()),
                                           parseNumber(ui.lineEdit_PvGain->text()),
                                           parseNumber(ui.lineEdit_TmpZero->text()),
                                           parseNumber(ui.lineEdit_TmpGain->text())};
    // One field that is blank or no number drops all four, so offsets are handed on complete or
    // not at all. saveConfigurationFile still saves the configuration then, without a message.
    for (const std::optional<float> &v : values)
        if (!v)
            return std::nullopt;
    configfile::Offsets offsets;
    // Zero and gain have separate encoders, so the member, the encoder and the index must agree on
    // each line.
    offsets.pv.zero = encodeOffsetZero(*values[0]);
    offsets.pv.gain = encodeOffsetGain(*values[1]);
    offsets.cjc.zero = encodeOffsetZero(*values[2]);
    offsets.cjc.gain = encodeOffsetGain(*values[3]);
    return offsets;
}

// Shared by saving, opening and comparing, which differ in the title and the save flag. The
// callers take an empty path as a cancelled question and return without a message.
QString askConfigFile(QWidget *parent, bool save, const QString &title, int language)
{
    FileQuestion q;
    q.objectName = QStringLiteral("configFileDialog");
    q.title = title;
    q.filter = fileText(FileText::FileFilter, language);
    q.suffix = QStringLiteral("json");
    q.save = save;
    return askFile(parent, q);
}

// Makes a dialog title from a menu text: "Save configuration…" becomes "Save configuration". It
// looks for the single character U+2026; three typed dots would stay.
QString withoutEllipsis(QString text)
{
    if (text.endsWith(QChar(0x2026)))
        text.chop(1);
    return text;
}

// Gives the label for a difference's dotted key in the comparison table. The keys must be spelled
// as configfile::differences delivers them.
FileText fieldText(const QString &key)
{
    // Static, so the table is built at the first call and reused for the later rows.
    static const QHash<QString, FileText> fields = {
        {QStringLiteral("configuration.sensor"), FileText::FieldSensor},
        {QStringLiteral("configuration.unit"), FileText::FieldUnit},
        {QStringLiteral("configuration.damping"), FileText::FieldDamping},
        {QStringLiteral("configuration.lower"), FileText::FieldLower},
        {QStringLiteral("configuration.upper"), FileText::FieldUpper},
        {QStringLiteral("offsets.pv.zero"), FileText::FieldPvZero},
        {QStringLiteral("offsets.pv.gain"), FileText::FieldPvGain},
        {QStringLiteral("offsets.cjc.zero"), FileText::FieldCjcZero},
        {QStringLiteral("offsets.cjc.gain"), FileText::FieldCjcGain},
    };
    // A key without an entry gets the sensor type's label, so a newly compared field needs its own
    // entry above.
    return fields.value(key, FileText::FieldSensor);
}

} // namespace

// The context is "MainWindow", the same as for the captions, so translations of these texts belong
// under that name. The text is looked up anew at each call and follows the language passed in.
QString fileText(FileText text, int language)
{
    const int column = languageColumn(language);
    for (const TextRow &row : kTexts) {
        if (row.key == text)
            return QCoreApplication::translate("MainWindow", row.text[column]);
    }
    return QString();
}

// To be called once, after language is set: each call adds another set of actions, and their texts
// stay in the language of that moment. The object names are the same in every language, so an
// action can be found by name.
void MainWindow::buildConfigFileMenu()
{
    QWidget *group = ui->groupBox_ParameterSetp;
    // With this policy Qt makes the context menu from the widget's own actions, so addAction is
    // all an entry needs.
    group->setContextMenuPolicy(Qt::ActionsContextMenu);
    const struct
    {
        FileText text;
        const char *name;
        // The slot to run on this window; a further entry needs just a row in items and a method
        // without parameters.
        void (MainWindow::*run)();
    } items[] = {
        {FileText::SaveConfiguration, "saveConfigurationFile", &MainWindow::saveConfigurationFile},
        {FileText::OpenConfiguration, "openConfigurationFile", &MainWindow::openConfigurationFile},
        {FileText::CompareWithTransmitter, "compareWithTransmitter", &MainWindow::compareWithTransmitter},
    };
    for (const auto &item : items) {
        auto *action = new QAction(fileText(item.text, language), this);
        action->setObjectName(QLatin1String(item.name));
        connect(action, &QAction::triggered, this, item.run);
        group->addAction(action);
    }

    auto *separator = new QAction(this);
    separator->setSeparator(true);
    // The port list's context menu policy is not set here, only the group box's; the list needs
    // one that shows its actions for these entries to appear.
    ui->comboBox_SerialPort->addAction(separator);
    auto *history = new QAction(fileText(FileText::ChangeHistory, language), this);
    history->setObjectName(QStringLiteral("changeHistory"));
    // titleText and language are read when the entry is chosen, not when the menu is built, so the
    // dialog follows later changes of both.
    connect(history, &QAction::triggered, this,
            [this] { showChangeLogDialog(this, titleText, language); });
    ui->comboBox_SerialPort->addAction(history);
}

// Saves what the form holds and does not ask the transmitter. The form is checked before the file
// question, so that the user does not pick a file for a configuration that cannot be saved.
void MainWindow::saveConfigurationFile()
{
    // Just a definite starting value: formRecord overwrites it whenever it returns no record, and
    // it is not used otherwise.
    Message problem = Message::SensorTypeError;
    const std::optional<ConfigRecord> record =
        formRecord(*ui, {shownRange.unit, shownRange.lower, shownRange.lowerRaw},
                   {shownRange.unit, shownRange.upper, shownRange.upperRaw}, &problem);
    if (!record) {
        showWarning(messageText(problem, language));
        return;
    }
    const QString path = askConfigFile(this, true,
                                 withoutEllipsis(fileText(FileText::SaveConfiguration, language)), language);
    if (path.isEmpty())
        return;
    QString error;
    // The file also gets the port chosen at this moment and, if all four fields are numbers, the
    // offsets. A failed save is reported with the reason left in error; a successful one gives no
    // message.
    if (!configfile::save(path, configfile::make(ui->comboBox_SerialPort->currentText(), *record, formOffsets(*ui)),
                          &error))
        showWarning(fileText(FileText::FileNotSaved, language).arg(error));
}

// Fills the form and sends nothing. Both returns come before the first field is set, so a
// cancelled question or a refused file leaves the form as it was.
void MainWindow::openConfigurationFile()
{
    const QString path = askConfigFile(this, false,
                                 withoutEllipsis(fileText(FileText::OpenConfiguration, language)), language);
    if (path.isEmpty())
        return;
    const configfile::Loaded loaded = configfile::load(path);
    if (!loaded.ok) {
        showWarning(fileText(FileText::FileRefused, language).arg(loaded.error));
        return;
    }
    // As a read fills it, so that Editar sends the file's wire values unchanged.
    showConfigRecord(loaded.contents.configuration);
    // A file without offsets leaves the four offset fields untouched, so they go on showing what
    // was there before.
    if (const std::optional<configfile::Offsets> &offsets = loaded.contents.offsets) {
        // offsetText takes the encoded pairs back to text, the way opposite to formOffsets.
        const OffsetText pv = offsetText(offsets->pv);
        const OffsetText cjc = offsetText(offsets->cjc);
        ui->lineEdit_PvZero->setText(pv.zero);
        ui->lineEdit_PvGain->setText(pv.gain);
        ui->lineEdit_TmpZero->setText(cjc.zero);
        ui->lineEdit_TmpGain->setText(cjc.gain);
    }
}

// The file first, then a read as Ler sends it; its answer brings showComparison.
void MainWindow::compareWithTransmitter()
{
    const QString path = askConfigFile(this, false,
                                 withoutEllipsis(fileText(FileText::CompareWithTransmitter, language)),
                                 language);
    if (path.isEmpty())
        return;
    const configfile::Loaded loaded = configfile::load(path);
    // A refused file ends the comparison here, before anything is sent to the transmitter.
    if (!loaded.ok) {
        showWarning(fileText(FileText::FileRefused, language).arg(loaded.error));
        return;
    }
    // Must be set before the read is started, because showComparison does nothing while comparing
    // is empty. The members carry the file over to the answer, as loaded ends with this method.
    comparing = loaded.contents;
    comparingFile = path;
    // Calls the read button's own slot, so this read takes the same path as a press of Ler.
    on_pushButton_ReadConfigure_clicked();
}

// Takes the configuration just read. Without a file left waiting by compareWithTransmitter it
// returns at once, so an ordinary read opens no dialog.
void MainWindow::showComparison(const ConfigRecord &read)
{
    if (!comparing)
        return;
    const QVector<configfile::Difference> differences = configfile::differences(*comparing, read);
    // Cleared once the differences are worked out, which still needs the contents, and before the
    // dialog opens, so that the next read is not compared with this file again.
    comparing.reset();
    const QString file = QFileInfo(comparingFile).fileName();

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("configComparisonDialog"));
    dialog.setWindowTitle(fileText(FileText::ComparisonTitle, language));
    auto *layout = new QVBoxLayout(&dialog);
    // Both summaries take the file name as %1, without its folder. When nothing differs, this line
    // is the whole result and the table is left out.
    auto *summary = new QLabel(fileText(differences.isEmpty() ? FileText::ComparisonSame
                                                              : FileText::ComparisonDiffers,
                                        language)
                                   .arg(file),
                               &dialog);
    summary->setObjectName(QStringLiteral("comparisonSummary"));
    layout->addWidget(summary);
    if (!differences.isEmpty()) {
        // Three columns: field, file, transmitter. The headers and the three setItem calls must
        // keep this order.
        auto *table = new QTableWidget(differences.size(), 3, &dialog);
        table->setObjectName(QStringLiteral("comparisonTable"));
        table->setHorizontalHeaderLabels({fileText(FileText::ColumnField, language),
                                          fileText(FileText::ColumnFile, language),
                                          fileText(FileText::ColumnTransmitter, language)});
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        for (int row = 0; row < differences.size(); ++row) {
            const configfile::Difference &d = differences[row];
            // The table takes ownership of each item, so none is deleted here.
            table->setItem(row, 0, new QTableWidgetItem(fileText(fieldText(d.key), language)));
            table->setItem(row, 1, new QTableWidgetItem(d.fileShown));
            table->setItem(row, 2, new QTableWidgetItem(d.deviceShown));
        }
        table->resizeColumnsToContents();
        layout->addWidget(table);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // hold and release must stay paired around exec; a return added between them would leave the
    // operations held. exec runs an event loop of its own, so events are still handled while the
    // dialog is open.
    operations->hold(); // nothing new goes out while it is read
    dialog.exec();
    operations->release();
}
