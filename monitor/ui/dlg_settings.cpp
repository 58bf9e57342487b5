#include "monitor/ui/dlg_settings.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "monitor/config.h"

namespace {

// A box that takes digits only (it may be left empty; OK then rejects it).
QLineEdit* MakeNumberBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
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
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void SetNumber(QLineEdit* box, int value) {
    box->setText(QString::number(value));
}

}  // namespace

std::optional<DialogInvalid> ExchangeUInt(QLineEdit* box, unsigned min, unsigned max,
                                          unsigned& value) {
    bool ok = false;
    const qulonglong parsed = box->text().trimmed().toULongLong(&ok);
    if (!ok || parsed > 0xFFFFFFFFull)
        return DialogInvalid{box, QStringLiteral("请输入一个正整数。")};
    if (parsed < min || parsed > max)
        return DialogInvalid{box,
                             QStringLiteral("请输入一个 %1 到 %2 之间的整数。").arg(min).arg(max)};
    value = static_cast<unsigned>(parsed);
    return std::nullopt;
}

void ReportInvalid(QWidget* dialog, const DialogInvalid& invalid) {
    QMessageBox::warning(dialog, dialog->windowTitle(), invalid.message);
    invalid.box->setFocus();
    invalid.box->selectAll();
}

// ---- CDlgFilter ----------------------------------------------------------------------------

CDlgFilter::CDlgFilter(QWidget* parent)
    : QDialog(parent), m_editInclude(new QLineEdit(this)), m_editExclude(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("过滤设置"));
    m_editInclude->setMaxLength(kMaxChars);
    m_editExclude->setMaxLength(kMaxChars);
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
    Include = CConfig::kDefaultInclude;
    Exclude = CConfig::kDefaultExclude;
    ToControls();
}

std::optional<DialogInvalid> CDlgFilter::Validate() {
    for (QLineEdit* box : {m_editInclude, m_editExclude}) {
        if (box->text().size() > kMaxChars)
            return DialogInvalid{box, QStringLiteral("最多输入 %1 个字符。").arg(kMaxChars)};
    }
    Include = m_editInclude->text().toStdString();
    Exclude = m_editExclude->text().toStdString();
    return std::nullopt;
}

void CDlgFilter::OnOK() {
    if (auto invalid = Validate()) return ReportInvalid(this, *invalid);
    CConfig& config = GetConfig();
    config.Include = Include;
    config.Exclude = Exclude;
    config.Save();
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
    return ExchangeUInt(m_editMaxLine, kMin, kMax, MaxLine);
}

void CDlgMaxLine::OnOK() {
    if (auto invalid = Validate()) return ReportInvalid(this, *invalid);
    CConfig& config = GetConfig();
    config.MaxLine = static_cast<int>(MaxLine);
    config.Save();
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
    config.Save();
    accept();
}
