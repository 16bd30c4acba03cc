// The inside of QtTreePropertyBrowser: its record, its tree widget and its item
// delegate. The view and the delegate reach the browser's maps through the record
// and behave as plain Qt classes while they are not linked to one.
// Internal to the property browser; GUI thread only.
#pragma once

#include "propertybrowser/qtbrowseritemstate_p.h"
#include "propertybrowser/qttreepropertybrowser.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QItemDelegate>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>
#include <QVector>

#include <functional>

class QtPropertyEditorDelegate;
class QtPropertyEditorView;

class QtTreePropertyBrowserPrivate
{
public:
    explicit QtTreePropertyBrowserPrivate(QtTreePropertyBrowser *browser) : q_ptr(browser) {}

    // An item whose removal is decided counts as having no row, and its row as
    // having no item, from then on: the items below a removed one are told of
    // first, and a handler may delete its property meanwhile, which the browser
    // no longer follows. So nothing reads the property of a row that goes.
    QtBrowserItem *itemOfRow(const QTreeWidgetItem *row) const
    {
        QtBrowserItem *item = rowToItem.value(const_cast<QTreeWidgetItem *>(row));
        return item && !qtBrowserItemIsLeaving(item) ? item : nullptr;
    }
    // Looked up first: an item the browser was never told of, or was told went,
    // may be deleted already.
    QTreeWidgetItem *rowOf(QtBrowserItem *item) const
    {
        QTreeWidgetItem *row = itemToRow.value(item);
        return row && !qtBrowserItemIsLeaving(item) ? row : nullptr;
    }
    QTreeWidgetItem *rowOfIndex(const QModelIndex &index) const;
    QtBrowserItem *itemOfIndex(const QModelIndex &index) const { return itemOfRow(rowOfIndex(index)); }
    // Null for an index without a row.
    QtProperty *propertyOfIndex(const QModelIndex &index) const;
    // Rows of unknown items count as having a value.
    bool hasValue(const QModelIndex &index) const;
    bool isLastVisibleColumn(int column) const;
    QColor inheritedBackgroundColor(QtBrowserItem *item) const;
    QTreeWidgetItem *editedRow() const;
    QWidget *createEditor(QtProperty *property, QWidget *parent) const;

    void insertRow(QtBrowserItem *item, QtBrowserItem *afterItem);
    // Closes an editor open on the current row before the view's current row moves
    // to `next`: the view would close it inside that change, and what it commits
    // would run handlers there. True when it did.
    bool closeEditorOnCurrentRow(const QTreeWidgetItem *next);
    // Before the view opens an editor on `row`: an editor open on another row
    // closes, and the widget with the focus, which the new editor takes, commits,
    // its focus given to the view; inside the view's opening both would commit
    // there. Handlers may open, close or remove anything meanwhile: false when
    // the row went.
    bool readyToEdit(const QTreeWidgetItem *row, const QPersistentModelIndex &stays);
    // Whether the open editor's row lies below `row`.
    bool editedRowBelow(const QTreeWidgetItem *row) const;
    // Whether the open editor's row is `row` or lies below it.
    bool editedAtOrBelow(const QTreeWidgetItem *row) const;
    // Closes an open editor on `row` or below it, first: hiding or removing rows
    // would have the view hide it, and it would commit inside that. True when
    // it did, and handlers may have changed anything.
    bool closeEditorAtOrBelow(const QTreeWidgetItem *row);
    // Whether the view shows the row: neither it nor a row above it is hidden, and
    // every row above it is expanded.
    static bool inSight(const QTreeWidgetItem *row);
    // Closes an open editor whose row the view no longer shows, before the rows
    // change; true when it did, and handlers may have changed anything.
    bool closeEditorOutOfSight();
    // The row of the topmost item that goes together with `item` (the removal of
    // an item above it is under way), else `row`, the item's own.
    QTreeWidgetItem *goingBranchOf(QtBrowserItem *item, QTreeWidgetItem *row) const;
    void removeRow(QtBrowserItem *item);
    // Qt deletes a row with every row below it: they all leave the records before,
    // in the same step. A handler may take a row away above a branch whose removal
    // is under way, and the items of the branch still to go then find no row.
    void forgetBranch(QTreeWidgetItem *row);
    // The top-level rows held back during a removal batch, consecutive ones as one
    // range.
    void removeHeldRows();
    // Texts, icons, span and enabled state of a row from its property.
    void refreshRow(QTreeWidgetItem *row);
    // Setting a first-column span lays the whole view out at once when a layout is
    // pending, as it is after every inserted row; with a view that scrolls per pixel
    // that layout measures every row. So spans are set after the view's next layout,
    // or on the next turn of the event loop, whichever comes first, and only where
    // they change.
    void spanLater(QTreeWidgetItem *row);
    void applyPendingSpans();
    void refreshRowsWithoutValue();
    void enableRow(QTreeWidgetItem *row);
    void disableRow(QTreeWidgetItem *row);
    void applyResizeMode();

    QtTreePropertyBrowser *q_ptr;
    QHash<QtBrowserItem *, QTreeWidgetItem *> itemToRow;
    QHash<QTreeWidgetItem *, QtBrowserItem *> rowToItem;
    QHash<QtBrowserItem *, QColor> rowColours;
    QtPropertyEditorView *view = nullptr;
    bool headerVisible = true;
    QtTreePropertyBrowser::ResizeMode resizeMode = QtTreePropertyBrowser::Stretch;
    QtPropertyEditorDelegate *delegate = nullptr;
    bool markPropertiesWithoutValue = false;
    // Set while the browser itself moves the current item.
    bool browserChangedBlocked = false;
    QIcon expandIcon;
    QSet<QTreeWidgetItem *> pendingSpans;
    // Top-level rows whose items are gone, left in the view, hidden, until the
    // removal batch ends; in no map.
    QSet<QTreeWidgetItem *> heldRows;
};

class QtPropertyEditorView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit QtPropertyEditorView(QWidget *parent = nullptr);

    void setEditorPrivate(QtTreePropertyBrowserPrivate *editorPrivate) { m_editorPrivate = editorPrivate; }
    QTreeWidgetItem *indexToItem(const QModelIndex &index) const { return itemFromIndex(index); }
    QModelIndex indexOfRow(const QTreeWidgetItem *row) const { return indexFromItem(row); }
    bool isScrolled() const { return m_scrolled; }
    void setScrolled(bool scrolled) { m_scrolled = scrolled; }
    // The first-column spans the browser has left for after the layout.
    void applyPendingSpans();
    void doItemsLayout() override;

    // What the view tells the browser (a row expanded or collapsed, a new current
    // row) waits while Qt works on the view, answering input or asked by the
    // browser: the browser's handlers must not run inside Qt's call, which goes on
    // with rows they may delete. It is told when the outermost such call ends.
    class Holding
    {
    public:
        explicit Holding(QtPropertyEditorView *view);
        ~Holding();
        Holding(const Holding &) = delete;
        Holding &operator=(const Holding &) = delete;

    private:
        QPointer<QtPropertyEditorView> m_view;
    };
    // Runs `tell` now, or once the holding ends.
    void relay(std::function<void()> tell);

signals:
    void scrolled(int dx, int dy);

public slots:
    // Check-state propagation after a click on a row.
    void checkChanged(QTreeWidgetItem *row, int column);

protected slots:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    // Input to the view is held (Holding), and an open editor commits what was
    // typed into it first: Qt may close or hide it as it answers.
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void commitTypedFirst();
    // Whether the key came up from the open editor, which holds the focus.
    bool editorLeftUnhandled(const QKeyEvent *event) const;

    bool m_scrolled = false;
    QtTreePropertyBrowserPrivate *m_editorPrivate = nullptr;
    int m_holding = 0;
    // The key press the viewport passed on last; only compared, never read.
    const QEvent *m_keyFromViewport = nullptr;
    QVector<std::function<void()>> m_held;
};

class QtPropertyEditorDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit QtPropertyEditorDelegate(QObject *parent = nullptr);

    void setEditorPrivate(QtTreePropertyBrowserPrivate *editorPrivate) { m_editorPrivate = editorPrivate; }
    // The row whose editor is open, or null.
    QTreeWidgetItem *editedRow() const { return m_editedRow; }
    // The open editor, or null.
    QWidget *editedWidget() const { return m_editedWidget; }
    // The open editor's row goes without the editor closed first: it is let go as
    // the view lets go a closed one, committing nothing more while it waits for
    // the event loop to delete it.
    void letGoEditor()
    {
        if (m_editedWidget)
            m_editedWidget->blockSignals(true);
        m_editedWidget = nullptr;
        m_editedRow = nullptr;
    }
    // Closes the property's editor: the open one at once, as closeEditorNow does.
    void closeEditorOf(QtProperty *property);
    // Closes the open editor at once, as the view closes one: hidden, out of the
    // view, deleted from the event loop. Its handlers run now.
    void closeEditorNow();
    // Has a spin box of the open editor commit what was typed into it; the editor
    // stays open and the focus where it is. Its handlers run now.
    void commitTyped();
    // The view closes an editor: typed text in the open one commits first, unless
    // the close reverts it, and the editor is forgotten. False when a handler of
    // the commit closed it already.
    bool editorClosing(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

    // A focus-out because the window lost activation leaves the editor open.
    bool eventFilter(QObject *object, QEvent *event) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Column 1 of an enabled row only, from the factory bound to the property's manager.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    // Editors talk to their managers through the factories, never through the model.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    // The view lets an editor go: it is deleted from the event loop, once no editor
    // is committing (qteditorcommit_p.h).
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override;
    void drawDecoration(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                        const QPixmap &pixmap) const override;

private slots:
    void slotEditorDestroyed(QObject *object);

private:
    // Whether the editor's text may be committed (fixed up first when it can).
    static bool acceptsInput(QWidget *editor);
    bool baseEventFilter(QObject *object, QEvent *event);
    // False when the editor was closed meanwhile.
    bool commitBeforeClosing(QWidget *editor);

private:
    // Editors are recorded by createEditor, which Qt declares const.
    mutable QHash<QWidget *, QtProperty *> m_editorToProperty;
    mutable QHash<QtProperty *, QWidget *> m_propertyToEditor;
    QtTreePropertyBrowserPrivate *m_editorPrivate = nullptr;
    mutable QTreeWidgetItem *m_editedRow = nullptr;
    mutable QWidget *m_editedWidget = nullptr;
    // Editors opened so far: one opened by a handler while another is made is seen.
    mutable quint64 m_editorsOpened = 0;
    // Set while paint draws the cell under an open editor.
    mutable bool m_paintingSuppressed = false;
};
