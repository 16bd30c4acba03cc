// The tree browser's view and item delegate.
#include "propertybrowser/qttreepropertybrowser_p.h"

#include "propertybrowser/qtcommitfirst_p.h"
#include "propertybrowser/qteditorcommit_p.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QValidator>

#include <optional>
#include <utility>

namespace {

bool isEditableAndEnabled(const QTreeWidgetItem *row)
{
    const Qt::ItemFlags both = Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return (row->flags() & both) == both;
}

void setSubTreeCheckState(QTreeWidgetItem *row, Qt::CheckState state)
{
    for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem *child = row->child(i);
        child->setCheckState(0, state);
        setSubTreeCheckState(child, state);
    }
}

// Checked when every child is, partially checked when at least one is.
Qt::CheckState stateFromChildren(const QTreeWidgetItem *row)
{
    int checked = 0;
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->child(i)->checkState(0) == Qt::Checked)
            ++checked;
    }
    if (checked == row->childCount())
        return Qt::Checked;
    return checked > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
}

QColor gridLineColor(const QStyleOption &option, const QWidget *widget)
{
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return QColor(static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
}

constexpr int kAlternateLighter = 112;
// Width of the area left of a marked row's name that toggles its expansion.
constexpr int kExpandClickWidth = 20;

} // namespace

// --- QtPropertyEditorView ---

QtPropertyEditorView::QtPropertyEditorView(QWidget *parent) : QTreeWidget(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(header(), SIGNAL(sectionDoubleClicked(int)), this, SLOT(resizeColumnToContents(int)));
    connect(this, SIGNAL(itemClicked(QTreeWidgetItem *, int)), this, SLOT(checkChanged(QTreeWidgetItem *, int)));
}

QtPropertyEditorView::Holding::Holding(QtPropertyEditorView *view) : m_view(view) { ++m_view->m_holding; }

QtPropertyEditorView::Holding::~Holding()
{
    if (!m_view || --m_view->m_holding > 0)
        return;
    // What is told may hold and tell again; each piece is taken before it runs.
    const QPointer<QtPropertyEditorView> view = m_view;
    while (view && view->m_holding == 0 && !view->m_held.isEmpty()) {
        const std::function<void()> tell = view->m_held.takeFirst();
        tell();
    }
}

void QtPropertyEditorView::relay(std::function<void()> tell)
{
    if (m_holding > 0)
        m_held.append(std::move(tell));
    else
        tell();
}

void QtPropertyEditorView::commitTypedFirst()
{
    if (m_editorPrivate && m_editorPrivate->delegate)
        m_editorPrivate->delegate->commitTyped();
}

bool QtPropertyEditorView::editorLeftUnhandled(const QKeyEvent *event) const
{
    return event == m_keyFromViewport && m_editorPrivate && m_editorPrivate->delegate
           && qtFocusInside(m_editorPrivate->delegate->editedWidget());
}

bool QtPropertyEditorView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // A key comes this way when an editor on the viewport left it unhandled,
        // or when it was sent to the viewport itself; the view has it next.
        m_keyFromViewport = event;
        return QTreeWidget::viewportEvent(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu: {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            commitTypedFirst();
        const Holding holding(this);
        return QTreeWidget::viewportEvent(event);
    }
    default:
        return QTreeWidget::viewportEvent(event);
    }
}

void QtPropertyEditorView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Qt closes an editor itself too (its current row moves, Tab edits the next
    // one): the delegate has it commit first and forgets it; one that a handler
    // of that closed already is left alone.
    const QPointer<QWidget> closing = editor;
    if (m_editorPrivate && m_editorPrivate->delegate && !m_editorPrivate->delegate->editorClosing(editor, hint))
        return;
    if (!closing)
        return;
    QTreeWidget::closeEditor(closing, hint);
    // Closed, it waits for the event loop to delete it and commits nothing more:
    // keys that still reach it would run handlers of an editor being deleted.
    if (closing)
        closing->blockSignals(true);
}

void QtPropertyEditorView::applyPendingSpans()
{
    if (m_editorPrivate)
        m_editorPrivate->applyPendingSpans();
}

void QtPropertyEditorView::doItemsLayout()
{
    QTreeWidget::doItemsLayout();
    // With the layout done, setting a span no longer lays the view out again.
    applyPendingSpans();
}

void QtPropertyEditorView::checkChanged(QTreeWidgetItem *row, int column)
{
    if (!row || column != 0)
        return;
    const Qt::CheckState state = row->checkState(0);
    if (state == Qt::PartiallyChecked)
        return;
    if (row->childCount() > 0) {
        setSubTreeCheckState(row, state);
        return;
    }
    if (QTreeWidgetItem *parentRow = row->parent())
        parentRow->setCheckState(0, stateFromChildren(parentRow));
}

void QtPropertyEditorView::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    if (!m_editorPrivate)
        return;
    QTreeWidgetItem *row = itemAt(event->pos());
    if (!row)
        return;
    if (row != m_editorPrivate->editedRow() && event->button() == Qt::LeftButton
        && header()->logicalIndexAt(event->pos().x()) == 1 && isEditableAndEnabled(row)) {
        // An editor open on another row closes first, as in the browser's editItem.
        const QPersistentModelIndex stays = indexFromItem(row);
        if (m_editorPrivate->readyToEdit(row, stays))
            editItem(row, 1);
    } else if (!m_editorPrivate->hasValue(indexFromItem(row)) && m_editorPrivate->markPropertiesWithoutValue
               && !rootIsDecorated()) {
        if (event->pos().x() + header()->offset() < kExpandClickWidth)
            row->setExpanded(!row->isExpanded());
    }
}

void QtPropertyEditorView::keyPressEvent(QKeyEvent *event)
{
    // A key the open editor left unhandled, a bare modifier or a shortcut it does
    // not know, is the person's typing going on: the editor keeps what was typed,
    // and the view handles the key as Qt does. Should the view move on, it closes
    // the editor, which commits then.
    const bool fromEditor = editorLeftUnhandled(event);
    m_keyFromViewport = nullptr;
    if (!fromEditor)
        commitTypedFirst();
    const Holding holding(this);
    const int key = event->key();
    const bool editKey = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (editKey && m_editorPrivate && !m_editorPrivate->editedRow()) {
        QTreeWidgetItem *row = currentItem();
        // Not on a current row out of sight: its editor would be hidden at the
        // next layout, inside whatever call runs it.
        if (row && row->columnCount() >= 2 && isEditableAndEnabled(row)
            && QtTreePropertyBrowserPrivate::inSight(row)) {
            event->accept();
            QModelIndex index = currentIndex();
            if (index.column() == 0) {
                index = index.sibling(index.row(), 1);
                setCurrentIndex(index);
            }
            edit(index);
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void QtPropertyEditorView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    if (m_editorPrivate) {
        if (!m_editorPrivate->hasValue(index) && m_editorPrivate->markPropertiesWithoutValue) {
            const QColor dark = option.palette.color(QPalette::Dark);
            painter->fillRect(option.rect, dark);
            opt.palette.setColor(QPalette::AlternateBase, dark);
        } else {
            const QColor colour = m_editorPrivate->inheritedBackgroundColor(m_editorPrivate->itemOfIndex(index));
            if (colour.isValid()) {
                painter->fillRect(option.rect, colour);
                opt.palette.setColor(QPalette::AlternateBase, colour.lighter(kAlternateLighter));
            }
        }
    }
    QTreeWidget::drawRow(painter, opt, index);
    painter->save();
    painter->setPen(gridLineColor(opt, this));
    painter->drawLine(opt.rect.x(), opt.rect.bottom(), opt.rect.right(), opt.rect.bottom());
    painter->restore();
}

// --- QtPropertyEditorDelegate ---

QtPropertyEditorDelegate::QtPropertyEditorDelegate(QObject *parent) : QItemDelegate(parent) {}

void QtPropertyEditorDelegate::closeEditorOf(QtProperty *property)
{
    QWidget *editor = m_propertyToEditor.value(property);
    if (!editor)
        return;
    // The open editor is closed through the view, which would otherwise close it
    // again on its next focus-out; one the view let go already only waits for the
    // event loop.
    if (editor == m_editedWidget)
        closeEditorNow();
    else
        qtDisposeEditor(editor, false);
}

void QtPropertyEditorDelegate::commitTyped()
{
    const QPointer<QWidget> editor = m_editedWidget;
    qtCommitFirst(
        [this, &editor] { return editor && editor == m_editedWidget ? qtSpinBoxWithTypedText(editor) : nullptr; },
        [](QWidget *widget) { qtInterpretTypedText(static_cast<QAbstractSpinBox *>(widget)); });
}

bool QtPropertyEditorDelegate::commitBeforeClosing(QWidget *editor)
{
    // The view takes the focus back from the editor and hides it as it closes it,
    // and the editor would commit inside that: it commits first, its focus given
    // back to the view as the view would. A handler may close it meanwhile, or
    // open another one, which stays open.
    const QPointer<QWidget> closing = editor;
    QWidget *view = m_editorPrivate ? m_editorPrivate->view : nullptr;
    qtCommitFirst(
        [this, &closing] { return closing && closing == m_editedWidget ? qtUncommittedIn(closing, true) : nullptr; },
        [view](QWidget *widget) { qtCommitNow(widget, view); });
    return closing && closing == m_editedWidget;
}

void QtPropertyEditorDelegate::closeEditorNow()
{
    QWidget *editor = m_editedWidget;
    if (editor && !commitBeforeClosing(editor))
        return;
    m_editedWidget = nullptr;
    m_editedRow = nullptr;
    if (editor)
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool QtPropertyEditorDelegate::editorClosing(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (!editor || editor != m_editedWidget)
        return true;
    // Qt closes it as a person asked (Enter, Tab, the focus gone elsewhere): the
    // focus stays where Qt has it, and only typed text that the editor would
    // commit as Qt hides it commits now, so that no handler runs inside Qt's call.
    if (hint != QAbstractItemDelegate::RevertModelCache) {
        const QPointer<QWidget> closing = editor;
        commitTyped();
        if (!closing || closing != m_editedWidget)
            return false;
    }
    m_editedWidget = nullptr;
    m_editedRow = nullptr;
    return true;
}

bool QtPropertyEditorDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
            return false;
        // The focus went out of the editor, so the base filter closes it, and the
        // view hides it: a spin box holding typed text commits it now, before
        // that. A handler that closed the editor meanwhile leaves nothing to do.
        const QPointer<QObject> watched = object;
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor && editor == m_editedWidget && !qtFocusInside(editor)) {
            commitTyped();
            if (!watched || editor != m_editedWidget)
                return watched.isNull();
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape closes the editor without a commit. Closing takes its focus, and an
        // editor that commits what was typed on losing focus (a spin box without
        // keyboard tracking) would commit it then; its signals are blocked meanwhile.
        if (key->matches(QKeySequence::Cancel)) {
            const QSignalBlocker blocker(object);
            return baseEventFilter(object, event);
        }
        // Enter closes the editor once the editor has had the key, from the event
        // loop. The base delegate would queue the editor's bare address, and an
        // editor deleted meanwhile (its factory going) would be closed after it is
        // gone; the closing queued here finds it gone. Editors talk to their
        // managers themselves, so there is no data to commit to the model.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && object->isWidgetType()) {
            auto *editor = static_cast<QWidget *>(object);
            if (!acceptsInput(editor))
                return true;
            const QPointer<QWidget> queued = editor;
            QMetaObject::invokeMethod(
                this,
                [this, queued] {
                    if (queued)
                        emit closeEditor(queued, QAbstractItemDelegate::SubmitModelCache);
                },
                Qt::QueuedConnection);
            return false;
        }
    }
    return baseEventFilter(object, event);
}

bool QtPropertyEditorDelegate::baseEventFilter(QObject *object, QEvent *event)
{
    // Qt may move the current row as it closes the editor (Tab edits the next
    // one): the browser tells of it once Qt is done.
    std::optional<QtPropertyEditorView::Holding> holding;
    if (m_editorPrivate && m_editorPrivate->view)
        holding.emplace(m_editorPrivate->view);
    return QItemDelegate::eventFilter(object, event);
}

bool QtPropertyEditorDelegate::acceptsInput(QWidget *editor)
{
    // A line edit with a validator is given the chance to fix its text first.
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit || edit->hasAcceptableInput())
        return true;
    if (const QValidator *validator = edit->validator()) {
        QString text = edit->text();
        validator->fixup(text);
        edit->setText(text);
    }
    return edit->hasAcceptableInput();
}

void QtPropertyEditorDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (!m_editorPrivate) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QtProperty *property = m_editorPrivate->propertyOfIndex(index);
    const bool hasValue = !property || property->hasValue();
    QStyleOptionViewItem opt = option;
    if ((index.column() == 0 || !hasValue) && property && property->isModified()) {
        opt.font.setBold(true);
        opt.fontMetrics = QFontMetrics(opt.font);
    }
    QColor colour;
    if (!hasValue && m_editorPrivate->markPropertiesWithoutValue) {
        colour = opt.palette.color(QPalette::Dark);
        opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::BrightText));
    } else {
        colour = m_editorPrivate->inheritedBackgroundColor(m_editorPrivate->itemOfIndex(index));
        if (colour.isValid() && (opt.features & QStyleOptionViewItem::Alternate))
            colour = colour.lighter(kAlternateLighter);
    }
    if (colour.isValid())
        painter->fillRect(option.rect, colour);
    opt.state &= ~QStyle::State_HasFocus;
    m_paintingSuppressed = index.column() == 1 && m_editedRow && m_editedRow == m_editorPrivate->rowOfIndex(index);
    QItemDelegate::paint(painter, opt, index);
    m_paintingSuppressed = false;

    opt.palette.setCurrentColorGroup(QPalette::Active);
    if (hasValue && !m_editorPrivate->isLastVisibleColumn(index.column())) {
        painter->save();
        painter->setPen(gridLineColor(opt, opt.widget));
        const int x = option.direction == Qt::LeftToRight ? option.rect.right() : option.rect.left();
        painter->drawLine(x, option.rect.y(), x, option.rect.bottom());
        painter->restore();
    }
}

QSize QtPropertyEditorDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QItemDelegate::sizeHint(option, index) + QSize(3, 4);
}

QWidget *QtPropertyEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                const QModelIndex &index) const
{
    if (!m_editorPrivate || index.column() != 1)
        return nullptr;
    QtProperty *property = m_editorPrivate->propertyOfIndex(index);
    QTreeWidgetItem *row = m_editorPrivate->rowOfIndex(index);
    if (!property || !row || !(row->flags() & Qt::ItemIsEnabled))
        return nullptr;
    // A handler of the editor's creation may take the row away, lock it, delete
    // the editor, or open an editor itself: then this one does not open, and the
    // view keeps no editor that nothing closes. Nor when it moved the row, adding
    // or removing rows before it: the view files the editor under the row's place
    // as it was, which another row holds now.
    const QPersistentModelIndex stays(index);
    const quint64 opened = m_editorsOpened;
    const QPointer<QWidget> made = m_editorPrivate->createEditor(property, parent);
    QWidget *editor = made;
    if (!editor)
        return nullptr;
    if (stays != index || m_editorPrivate->rowOfIndex(stays) != row || !(row->flags() & Qt::ItemIsEnabled)
        || m_editorsOpened != opened) {
        qtDisposeEditor(editor, false);
        return nullptr;
    }
    editor->setAutoFillBackground(true);
    editor->installEventFilter(const_cast<QtPropertyEditorDelegate *>(this));
    connect(editor, SIGNAL(destroyed(QObject *)), this, SLOT(slotEditorDestroyed(QObject *)));
    m_propertyToEditor[property] = editor;
    m_editorToProperty[editor] = property;
    m_editedRow = row;
    m_editedWidget = editor;
    ++m_editorsOpened;
    return editor;
}

void QtPropertyEditorDelegate::destroyEditor(QWidget *editor, const QModelIndex &) const
{
    qtDisposeEditor(editor, false);
}

void QtPropertyEditorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                    const QModelIndex &) const
{
    // One pixel short, so that the grid line under the row stays visible.
    editor->setGeometry(option.rect.adjusted(0, 0, 0, -1));
}

void QtPropertyEditorDelegate::drawDisplay(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QRect &rect, const QString &text) const
{
    if (!m_paintingSuppressed)
        QItemDelegate::drawDisplay(painter, option, rect, text);
}

void QtPropertyEditorDelegate::drawDecoration(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QRect &rect, const QPixmap &pixmap) const
{
    if (!m_paintingSuppressed)
        QItemDelegate::drawDecoration(painter, option, rect, pixmap);
}

void QtPropertyEditorDelegate::slotEditorDestroyed(QObject *object)
{
    // The editor is half destroyed: it is matched by address, never cast.
    for (auto it = m_editorToProperty.begin(); it != m_editorToProperty.end(); ++it) {
        if (static_cast<QObject *>(it.key()) != object)
            continue;
        const auto editorIt = m_propertyToEditor.find(it.value());
        if (editorIt != m_propertyToEditor.end() && editorIt.value() == it.key())
            m_propertyToEditor.erase(editorIt);
        m_editorToProperty.erase(it);
        break;
    }
    if (static_cast<QObject *>(m_editedWidget) == object) {
        m_editedWidget = nullptr;
        m_editedRow = nullptr;
    }
}
