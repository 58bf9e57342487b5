/*
 * Implements the three settings dialogs on the process-wide record from GetConfig. Each
 * constructor reloads the record and fills its boxes. On OK, Validate turns the box texts into
 * members or returns a DialogInvalid for ReportInvalid. Only when Validate returns nothing are the
 * members copied into the record, SaveConfig called and the dialog accepted. Numbers pass through
 * ExchangeUInt; filter lists pass a UTF-8 byte limit and a pattern check that places the error in
 * the typed text.
 */
#include "monitor/ui/dlg_settings.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QValidator>

#include "monitor/config.h"
#include "monitor/line_filter.h"
#include "monitor/regex/regex_matcher.h"
#include "monitor/ui/message_box.h"
#include "platform/profile.h"

namespace {

// A box that takes digits only (it may be left empty; OK then rejects it).
QLineEdit* MakeNumberBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    // Only digits get in, up to ten of them, so the box can still be empty or hold a value above
    // 32 bits; ExchangeUInt rejects both.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), box));
    box->setMaxLength(10);
    box->setFixedWidth(80);
    return box;
}

// "确定" (default) and "取消".
QDialogButtonBox* MakeButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // Only Cancel is wired here; each dialog connects accepted to its own OnOK, so OK never closes
    // without validation.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void SetNumber(QLineEdit* box, int value) {
    box->setText(QString::number(value));
}

// Saves the process-wide record. When the file cannot be written the values still apply to
// this run; the user is told so, in a message and in the status bar of the window the dialog
// belongs to, with the file and the reason. The message stays over that window when the
// dialog has closed.
void SaveConfig(QDialog* dialog) {
    // Save returns 0 on success; any other code is turned into the reason by
    // platform::ProfileErrorText.
    const int why = GetConfig().Save();
    if (why == 0) return;
    const QString text =
        QStringLiteral("设置未能保存到 %1: %2。新设置只在本次运行中有效, 重新启动后不再生效。")
            .arg(QString::fromStdString(CConfig::FilePath()),
                 QString::fromStdString(platform::ProfileErrorText(why)));
    // The owner is the top window of the dialog's parent, or none without a parent. A status bar
    // is used only when that window is a QMainWindow with the bar among its direct children.
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (auto* frame = qobject_cast<QMainWindow*>(owner)) {
        if (auto* bar = frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
            bar->showMessage(text);
    }
    OpenMessage(owner, QMessageBox::Warning, dialog->windowTitle(), text);
}

}  // namespace

std::optional<DialogInvalid> ExchangeUInt(QLineEdit* box, unsigned min, unsigned max,
                                          unsigned& value) {
    bool ok = false;
    // Blanks are trimmed first. Empty text fails toULongLong and gets the same "positive integer"
    // message as a ten-digit value above 0xFFFFFFFF, such as 4294967296.
    const qulonglong parsed = box->text().trimmed().toULongLong(&ok);
    if (!ok || parsed > 0xFFFFFFFFull)
        return DialogInvalid{box, QStringLiteral("请输入一个正整数。")};
    // The range is inclusive: with 1 to 30, "1" and "30" pass and "31" gets the range message.
    // value is written only after both checks pass.
    if (parsed < min || parsed > max)
        return DialogInvalid{box,
                             QStringLiteral("请输入一个 %1 到 %2 之间的整数。").arg(min).arg(max)};
    value = static_cast<unsigned>(parsed);
    return std::nullopt;
}

void ReportInvalid(QWidget* dialog, const DialogInvalid& invalid) {
    // The box is marked at once and again when the message closes (the dialog gets the focus
    // back then).
    const auto mark = [box = QPointer<QLineEdit>(invalid.box), cursor = invalid.cursor] {
        if (!box) return;
        box->setFocus();
        if (cursor >= 0) {
            // A given cursor replaces any selection so the caret sits at the error; without one,
            // the whole text is selected for retyping.
            box->deselect();
            box->setCursorPosition(cursor);
        } else {
            box->selectAll();
        }
    };
    mark();
    OpenMessage(dialog, QMessageBox::Warning, dialog->windowTitle(), invalid.message, mark);
}

namespace {

// Refuses an edit that would make the text longer than maxBytes bytes of UTF-8.
class Utf8LimitValidator : public QValidator {
public:
    Utf8LimitValidator(int maxBytes, QObject* parent) : QValidator(parent), m_max(maxBytes) {}
    State validate(QString& input, int&) const override {
        // Returning Invalid makes QLineEdit refuse the keystroke or paste. For example, 85
        // three-byte characters make 255 bytes, so the 85th is refused.
        return input.toUtf8().size() <= m_max ? Acceptable : Invalid;
    }

private:
    int m_max;
};

// The list's pattern does not compile: the matcher's reason, the cursor where it stopped.
std::optional<DialogInvalid> CheckPattern(QLineEdit* box, const char* name) {
    const std::string list = box->text().toStdString();
    PatternError error;
    // ConvertList turns the typed list into the expression the matcher compiles; if it compiles,
    // there is nothing to report.
    if (CRegexMatcher::Check(CLineFilter::ConvertList(list), &error)) return std::nullopt;
    // The matcher's offset refers to the converted expression. ListOffset maps it to a byte count
    // into the typed list, and decoding that many bytes gives the cursor in QString units: 3 bytes
    // of "日志;x" decode to "日", cursor 1.
    const std::size_t at = CLineFilter::ListOffset(list, error.offset);
    const int cursor =
        static_cast<int>(QString::fromUtf8(list.data(), static_cast<qsizetype>(at)).size());
    return DialogInvalid{box,
                         QStringLiteral("%1 不是有效的表达式: %2 (第 %3 个字符处)")
                             .arg(QString::fromUtf8(name), QString::fromStdString(error.message),
                                  QString::number(cursor)),
                         cursor};
}

}  // namespace

// ---- CDlgFilter ----------------------------------------------------------------------------

CDlgFilter::CDlgFilter(QWidget* parent)
    : QDialog(parent), m_editInclude(new QLineEdit(this)), m_editExclude(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("过滤设置"));
    for (QLineEdit* box : {m_editInclude, m_editExclude}) {
        box->setMaxLength(kMaxBytes);  // characters; the validator counts the bytes
        box->setValidator(new Utf8LimitValidator(kMaxBytes, box));
    }
    auto* reset = new QPushButton(QStringLiteral("重置"), this);
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, &CDlgFilter::OnReset);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("以\";\"分隔, *是通配符. 区分大小写"), this), 0, 0, 1,
                    2);
    grid->addWidget(reset, 0, 2, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("Include:"), this), 1, 0);
    grid->addWidget(m_editInclude, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Exclude:"), this), 2, 0);
    grid->addWidget(m_editExclude, 2, 1, 1, 2);
    auto* buttons = MakeButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgFilter::OnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    setMinimumWidth(520);

    CConfig& config = GetConfig();
    // Load re-reads the settings file before the boxes are filled, so they start from the stored
    // values.
    config.Load();
    Include = config.Include;
    Exclude = config.Exclude;
    ToControls();
}

void CDlgFilter::ToControls() {
    m_editInclude->setText(QString::fromStdString(Include));
    m_editExclude->setText(QString::fromStdString(Exclude));
}

void CDlgFilter::OnReset() {
    // Only the members and boxes change; Validate reads the boxes again on OK, so Cancel discards
    // the reset.
    Include = CConfig::kDefaultInclude;
    Exclude = CConfig::kDefaultExclude;
    ToControls();
}

std::optional<DialogInvalid> CDlgFilter::Validate() {
    for (QLineEdit* box : {m_editInclude, m_editExclude}) {
        // The byte limit is checked again because setText in ToControls bypasses the validator, so
        // text loaded from the file can be longer than typing allows.
        if (box->text().toUtf8().size() > kMaxBytes)
            return DialogInvalid{box,
                                 QStringLiteral("最多输入 %1 个字节 (UTF-8)。").arg(kMaxBytes)};
    }
    if (auto bad = CheckPattern(m_editInclude, "Include")) return bad;
    if (auto bad = CheckPattern(m_editExclude, "Exclude")) return bad;
    // The members change only after both lists pass, so a refused OK leaves Include and Exclude as
    // they were.
    Include = m_editInclude->text().toStdString();
    Exclude = m_editExclude->text().toStdString();
    return std::nullopt;
}

void CDlgFilter::OnOK() {
    if (auto invalid = Validate()) return ReportInvalid(this, *invalid);
    CConfig& config = GetConfig();
    config.Include = Include;
    config.Exclude = Exclude;
    // A failed write is reported, but the dialog is accepted either way, with the values already
    // in the record.
    SaveConfig(this);
    accept();
}

// ---- CDlgMaxLine ---------------------------------------------------------------------------

CDlgMaxLine::CDlgMaxLine(QWidget* parent) : QDialog(parent), m_editMaxLine(MakeNumberBox(this)) {
    setWindowTitle(QStringLiteral("设置自动清除的最大行数"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("显示的最大行数:"), this));
    row->addWidget(m_editMaxLine);
    auto* buttons = MakeButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgMaxLine::OnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    CConfig& config = GetConfig();
    config.Load();
    MaxLine = static_cast<unsigned>(config.MaxLine);
    SetNumber(m_editMaxLine, config.MaxLine);
}

std::optional<DialogInvalid> CDlgMaxLine::Validate() {
    // MaxLine stays unchanged when the box is empty or outside 100 to 50000.
    return ExchangeUInt(m_editMaxLine, kMin, kMax, MaxLine);
}

void CDlgMaxLine::OnOK() {
    if (auto invalid = Validate()) return ReportInvalid(this, *invalid);
    CConfig& config = GetConfig();
    config.MaxLine = static_cast<int>(MaxLine);
    SaveConfig(this);
    accept();
}

// ---- CDlgSaveFile --------------------------------------------------------------------------

CDlgSaveFile::CDlgSaveFile(QWidget* parent)
    : QDialog(parent),
      m_editMaxDay(MakeNumberBox(this)),
      m_editMaxSize(MakeNumberBox(this)),
      m_editMaxRoll(MakeNumberBox(this)) {
    setWindowTitle(QStringLiteral("日志文件保存设置"));
    auto* group = new QGroupBox(QStringLiteral("按天存储日志设置"), this);
    auto* grid = new QGridLayout(group);
    const struct {
        const char* label;
        QLineEdit* box;
        const char* unit;
    } rows[] = {{"历史日志保存深度:", m_editMaxDay, "天"},
                {"日志文件最大尺寸:", m_editMaxSize, "M"},
                {"日志文件超量后的滚动数:", m_editMaxRoll, ""}};
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(row.label), group), r, 0);
        grid->addWidget(row.box, r, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(row.unit), group), r, 2);
        ++r;
    }
    auto* buttons = MakeButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgSaveFile::OnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    CConfig& config = GetConfig();
    config.Load();
    MaxDay = static_cast<unsigned>(config.MaxDay);
    MaxSize = static_cast<unsigned>(config.MaxSize);
    MaxRoll = static_cast<unsigned>(config.MaxRoll);
    SetNumber(m_editMaxDay, config.MaxDay);
    SetNumber(m_editMaxSize, config.MaxSize);
    SetNumber(m_editMaxRoll, config.MaxRoll);
}

std::optional<DialogInvalid> CDlgSaveFile::Validate() {
    // Boxes are checked in order, and each one that passes is written at once. If days 7 pass and
    // size 30 is refused, MaxDay is already 7 while MaxSize and MaxRoll keep their old values.
    if (auto bad = ExchangeUInt(m_editMaxDay, 1, 30, MaxDay)) return bad;
    if (auto bad = ExchangeUInt(m_editMaxSize, 5, 20, MaxSize)) return bad;
    return ExchangeUInt(m_editMaxRoll, 2, 10, MaxRoll);
}

void CDlgSaveFile::OnOK() {
    if (auto invalid = Validate()) return ReportInvalid(this, *invalid);
    CConfig& config = GetConfig();
    config.MaxDay = static_cast<int>(MaxDay);
    config.MaxSize = static_cast<int>(MaxSize);
    config.MaxRoll = static_cast<int>(MaxRoll);
    SaveConfig(this);
    accept();
}
