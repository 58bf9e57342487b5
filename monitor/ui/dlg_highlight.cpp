/*
 * Edits highlight rules in a four-column table, one row per rule, tried top to bottom. Each colour
 * is stored under a private item role and also shown as the cell's fill and name, so "no colour"
 * survives as an invalid QColor. Side buttons and double-clicks change the table in place. Rules()
 * reads it back in row order, and accept() compiles every checked pattern before it lets the
 * dialog close.
 */
#include "monitor/ui/dlg_highlight.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "monitor/regex/text_search.h"

namespace {

enum Column { kText = 0, kPattern = 1, kColor = 2, kBack = 3 };
// Rules() reads colours from this role rather than from the background brush, and an invalid
// QColor here means no colour.
constexpr int kColorRole = Qt::UserRole + 1;

QColor CellColor(const QTableWidgetItem* item) {
    return item ? item->data(kColorRole).value<QColor>() : QColor();
}

}  // namespace

CDlgHighlight::CDlgHighlight(const std::vector<HighlightRule>& rules,
                             const std::vector<std::size_t>& costly, QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(0, 4, this)), m_problem(new QLabel(this)) {
    setWindowTitle(QStringLiteral("高亮规则"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("文本或模式"), QStringLiteral("正则"),
                                        QStringLiteral("文字颜色"), QStringLiteral("背景颜色")});
    m_table->horizontalHeader()->setSectionResizeMode(kText, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(true);
    for (const HighlightRule& r : rules) AddRow(r);
    // Colour cells are not editable, so a double-click on them opens the picker; the text cell
    // keeps Qt's own edit on double-click.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column == kColor || column == kBack) PickColor(column);
    });

    auto* side = new QVBoxLayout;
    auto button = [&](const char* text, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        side->addWidget(b);
    };
    button("添加", [this] {
        // A new rule starts with empty text, red text colour and no background, and goes straight
        // into editing; if it is left empty, Rules() drops it.
        AddRow(HighlightRule{"", false, QColor(200, 0, 0), QColor()});
        m_table->setCurrentCell(m_table->rowCount() - 1, kText);
        m_table->editItem(m_table->item(m_table->rowCount() - 1, kText));
    });
    button("删除", [this] {
        if (m_table->currentRow() >= 0) m_table->removeRow(m_table->currentRow());
    });
    button("上移", [this] { MoveCurrent(-1); });
    button("下移", [this] { MoveCurrent(1); });
    button("文字颜色...", [this] { PickColor(kColor); });
    button("背景颜色...", [this] { PickColor(kBack); });
    button("无背景", [this] {
        if (m_table->currentRow() >= 0) SetColor(m_table->currentRow(), kBack, QColor());
    });
    side->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addWidget(m_table, 1);
    row->addLayout(side);
    m_problem->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_problem->setWordWrap(true);
    if (!costly.empty()) {
        QStringList numbers;
        // Indexes arrive zero-based and are shown from 1, so costly {0, 2} reads "第 1、3 条规则".
        for (std::size_t i : costly) numbers << QString::number(i + 1);
        m_problem->setText(
            QStringLiteral("第 %1 条规则的正则表达式太耗时: 有的行未能搜索, 未按此规则着色")
                .arg(numbers.join(QStringLiteral("、"))));
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("按顺序匹配每一行, 第一条适用的规则决定颜色:"), this));
    layout->addLayout(row, 1);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(620, 360);
}

void CDlgHighlight::AddRow(const HighlightRule& rule) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, kText, new QTableWidgetItem(QString::fromStdString(rule.text)));
    auto* pattern = new QTableWidgetItem;
    // Without ItemIsEditable, the check box is the only way to change this cell; the colour cells
    // below change only through SetColor.
    pattern->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    pattern->setCheckState(rule.pattern ? Qt::Checked : Qt::Unchecked);
    m_table->setItem(row, kPattern, pattern);
    for (int column : {kColor, kBack}) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_table->setItem(row, column, item);
    }
    SetColor(row, kColor, rule.color);
    SetColor(row, kBack, rule.background);
}

void CDlgHighlight::SetColor(int row, int column, const QColor& color) {
    QTableWidgetItem* item = m_table->item(row, column);
    if (!item) return;
    item->setData(kColorRole, color);
    // An invalid colour clears the fill and shows "(无)". A dark fill gets white text so the name
    // stays readable: QColor(200, 0, 0) has lightness (200 + 0) / 2 = 100 < 128.
    item->setBackground(color.isValid() ? QBrush(color) : QBrush());
    item->setText(color.isValid() ? color.name() : QStringLiteral("(无)"));
    item->setForeground(color.isValid() && color.lightness() < 128 ? QBrush(Qt::white) : QBrush());
}

void CDlgHighlight::MoveCurrent(int delta) {
    const int row = m_table->currentRow();
    const int to = row + delta;
    // Nothing moves when no row is current or the target would leave the table, as with delta -1
    // on row 0.
    if (row < 0 || to < 0 || to >= m_table->rowCount()) return;
    for (int column = 0; column < m_table->columnCount(); ++column) {
        // Both items are taken out before either is set back, so each cell is empty when it
        // receives the other row's item. Every column is swapped, so the check state and colour
        // roles stay with their rule.
        QTableWidgetItem* a = m_table->takeItem(row, column);
        QTableWidgetItem* b = m_table->takeItem(to, column);
        m_table->setItem(row, column, b);
        m_table->setItem(to, column, a);
    }
    m_table->setCurrentCell(to, m_table->currentColumn());
}

void CDlgHighlight::PickColor(int column) {
    const int row = m_table->currentRow();
    if (row < 0) return;
    // The picker runs without a loop of its own and deletes itself on close; a choice arrives
    // through colorSelected, and a cancel changes nothing.
    auto* picker = new QColorDialog(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowTitle(column == kColor ? QStringLiteral("文字颜色")
                                            : QStringLiteral("背景颜色"));
    const QColor now = CellColor(m_table->item(row, column));
    if (now.isValid()) picker->setCurrentColor(now);
    QTableWidgetItem* item = m_table->item(row, column);
    // The item, not the row number, is captured, so a colour chosen after MoveCurrent still lands
    // on the same rule.
    connect(picker, &QColorDialog::colorSelected, this, [this, item, column](const QColor& c) {
        const int at = m_table->row(item);  // the rows may have moved meanwhile
        if (at >= 0) SetColor(at, column, c);
    });
    picker->open();
}

std::vector<HighlightRule> CDlgHighlight::Rules() const {
    std::vector<HighlightRule> rules;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* text = m_table->item(row, kText);
        // Rows with empty text are skipped; the rest keep table order, which is the order in which
        // the rules are tried.
        if (!text || text->text().isEmpty()) continue;
        rules.push_back(HighlightRule{
            text->text().toStdString(), m_table->item(row, kPattern)->checkState() == Qt::Checked,
            CellColor(m_table->item(row, kColor)), CellColor(m_table->item(row, kBack))});
    }
    return rules;
}

QString CDlgHighlight::Problem() const {
    // Returns what the red label shows now: either the costly-rules notice from construction or
    // the message of the last refused OK, which replaces that notice.
    return m_problem->text();
}

void CDlgHighlight::accept() {
    // Only checked rows are compiled, and Set returning true passes a row over. The first failure
    // is selected and reported with its 1-based number, the engine's message and offset. The
    // dialog stays open, and later rows wait for the next OK.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* text = m_table->item(row, kText);
        if (!text || m_table->item(row, kPattern)->checkState() != Qt::Checked) continue;
        CTextSearch search;
        if (search.Set(SearchSpec{text->text().toStdString(), true, true})) continue;
        m_table->setCurrentCell(row, kText);
        m_problem->setText(QStringLiteral("第 %1 条规则的正则表达式无效: %2 (位置 %3)")
                               .arg(row + 1)
                               .arg(QString::fromStdString(search.Error().message))
                               .arg(search.Error().offset));
        return;
    }
    QDialog::accept();
}
