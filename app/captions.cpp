/*
 * Holds the window's fixed texts in four languages and puts them on the widgets. The tables tie
 * object names to one text per language; captionsFor and targetCaptionsFor pick the language's
 * column and pass its texts through the translation function. applyLanguage then sets the form's
 * captions, while everyCaption gathers the texts a widget can get over time and reserveCaptionRoom
 * turns them into minimum widths. Widgets are found by object name at run time, so the names here
 * must agree with the form.
 */
#include "captions.h"
#include "language.h"
#include "mainwindow.h"
#include "messages.h"
#include "operations.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPixmap>

#include <iterator>

namespace {

// Indexed by the result of languageColumn, like kTitles and CaptionRow::text, so all of them must
// keep the same language order. The two Chinese columns share one image.
const char *const kBanners[4] = {
    ":/new/images/images/logoE.jpg",
    ":/new/images/images/logo1.jpg",
    ":/new/images/images/logo1.jpg",
    ":/new/images/images/Protuguese1.jpg",
};

const char *const kTitles[4] = {"Termiva V3.6", "Termiva V3.6", "Termiva V3.6", "Termiva v 3.7"};

// Columns: English, Simplified Chinese, Traditional Chinese, Portuguese. Widgets not listed
// (unit labels, radio buttons, combo boxes) keep the form's text in every language.
struct CaptionRow
{
    const char *object;
    // The text is also the key under which a translation is looked up, so changing a word here
    // detaches any translation made for the old one.
    const char *text[4];
};

// Rows are applied from top to bottom. Each name must exist under centralWidget, because
// applyLanguage asserts it. The calibration button and label_Status have just their starting text
// here; everyCaption adds the later ones.
const CaptionRow kCaptions[] = {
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

// HART-IP targets: the port list's menu items and the dialog, built in code, not on the form.
const CaptionRow kTargetCaptions[] = {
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

// translate reads the text as UTF-8 and gives it back as it is when no installed translator has an
// entry, so the tables work without translation files.
QString translated(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The cast picks the setter, since a group box has a title where buttons and labels have a text. A
// widget of another class is left alone without notice. captionOf must know the same classes.
void setCaption(QWidget *widget, const QString &text)
{
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        box->setTitle(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
}

} // namespace

CaptionSet captionsFor(int language)
{
    const int column = languageColumn(language);
    CaptionSet set;
    set.banner = QString::fromLatin1(kBanners[column]);
    set.title = translated(kTitles[column]);
    set.captions.reserve(int(std::size(kCaptions)));
    for (const CaptionRow &row : kCaptions)
        set.captions.append({QString::fromLatin1(row.object), translated(row.text[column])});
    return set;
}

// These names must stay out of kCaptions: they belong to menu items and a dialog built in code, so
// the lookup under centralWidget in applyLanguage would not find them.
QVector<Caption> targetCaptionsFor(int language)
{
    const int column = languageColumn(language);
    QVector<Caption> captions;
    captions.reserve(int(std::size(kTargetCaptions)));
    for (const CaptionRow &row : kTargetCaptions)
        captions.append({QString::fromLatin1(row.object), translated(row.text[column])});
    return captions;
}

QHash<QString, QStringList> everyCaption()
{
    QHash<QString, QStringList> shown;
    const QString button = QStringLiteral("pushButton_Current_In");
    const QString status = QStringLiteral("label_Status");
    // 0 is none of 1, 2 and 3 and so stands for English; the loop visits each of the four columns
    // once.
    for (int language = 0; language < 4; ++language) {
        for (const Caption &caption : captionsFor(language).captions)
            shown[caption.object] << caption.text;
        // These texts come from the message table and replace the starting captions at run time.
        // Left out, a longer one could be cut when it appears.
        shown[button] << messageText(Message::InCheck, language)
                      << messageText(Message::ExitCheck, language);
        for (Message m : {Message::WaitOperation, Message::SystemBusy, Message::Monitoring})
            shown[status] << messageText(m, language);
    }
    // Unit signs do not depend on the language, so they are added once, outside the language loop.
    for (quint8 code = 0; code < 4; ++code) {
        shown[QStringLiteral("label_21")] << transmitter::unitSign(code);
        shown[QStringLiteral("label_23")] << transmitter::unitSign(code);
    }
    // Languages can share a text: groupBox_Monitor collects "Monitor" twice, for English and
    // Portuguese, and keeps three texts of four. Each one left is measured once.
    for (QStringList &texts : shown)
        texts.removeDuplicates();
    return shown;
}

namespace {

// Reads back what setCaption sets, so that reserveCaptionRoom can restore a caption after
// measuring. Another class of widget gives an empty string.
QString captionOf(QWidget *widget)
{
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        return box->title();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    return QString();
}

} // namespace

// Captions change after start-up (the calibration button, the status line, the unit signs):
// each widget keeps the room of the widest caption it can show, so that none is ever cut.
void MainWindow::reserveCaptionRoom()
{
    const QHash<QString, QStringList> shown = everyCaption();
    QList<QWidget *> widgets;
    // QHash has no fixed order, so the end of the list a widget joins does the sorting: box,
    // label, box becomes label, box, box.
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        QWidget *widget = ui->centralWidget->findChild<QWidget *>(it.key());
        if (!widget)
            continue;
        // A group box's own minimum comes from its contents: measured after them.
        if (qobject_cast<QGroupBox *>(widget))
            widgets.append(widget);
        else
            widgets.prepend(widget);
    }
    for (QWidget *widget : widgets) {
        // Measuring puts each text on the real widget, so the caption shown now is kept and set
        // again after the loop.
        const QString current = captionOf(widget);
        // Starting from the present minimum means that a width can grow here but not shrink.
        int width = widget->minimumWidth();
        for (const QString &text : shown.value(widget->objectName())) {
            setCaption(widget, text);
            const QSize need = qobject_cast<QGroupBox *>(widget) ? widget->minimumSizeHint()
                                                                  : widget->sizeHint();
            // With a minimum of 40 and hints of 60, 84 and 72, the width ends at 84.
            width = qMax(width, need.width());
        }
        setCaption(widget, current);
        widget->setMinimumWidth(width);
    }
}

// Also sets the calibration button and the status line back to their starting texts, as both have
// rows in kCaptions; a call in the middle of an operation would overwrite what they show.
void MainWindow::applyLanguage()
{
    const CaptionSet set = captionsFor(language);
    ui->label_12->setPixmap(QPixmap(set.banner));
    // Kept in a member because dialogs opened later use it too, such as the change history, which
    // puts it before its own title.
    titleText = set.title;
    for (const Caption &caption : set.captions) {
        QWidget *widget = ui->centralWidget->findChild<QWidget *>(caption.object);
        // Where assertions are compiled out, a name that is not found passes a null pointer to
        // setCaption; its casts then all give null and the caption is skipped.
        Q_ASSERT_X(widget, "applyLanguage", qPrintable(caption.object));
        setCaption(widget, caption.text);
    }
    setWindowTitle(titleText);
}
