#include "browserkinds.h"
#include "connectwarningguard.h"
#include "gridtesting.h"
#include "propertytesting.h"

#include "propertybrowser/extended/qtbuttonpropertybrowser.h"
#include "propertybrowser/extended/qtgroupboxpropertybrowser.h"
#include "propertybrowser/extended/qtvarianteditorfactory.h"
#include "propertybrowser/extended/qtvariantproperty.h"
#include "propertybrowser/qteditorfactory.h"
#include "propertybrowser/qtgrouppropertymanager.h"
#include "propertybrowser/qtintpropertymanager.h"
#include "propertybrowser/qttreepropertybrowser.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <utility>

// Handlers that run inside a removal, in each of the three browsers: a clear
// re-entered from the signals it emits, a property shown again while it goes, one
// deleted while it is being shown, and an editor that commits what was typed as
// the removal closes it, or as the browser moves, hides or disables it, on a page
// that builds itself again on every change.
// Whatever they do, every property is deleted once and the rows shown are the
// properties the browser lists. Checked for use after free by the sanitizer build.
class TstRemovalHandlers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectWarningGuard::install(); }
    // Editors that went are deleted from the event loop.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void clearReenteredFromItsSignals_data();
    void clearReenteredFromItsSignals();
    void shownAgainWhileItGoes_data();
    void shownAgainWhileItGoes();
    void topGoesWhileABranchBelowItGoes_data();
    void topGoesWhileABranchBelowItGoes();
    void deletedWhileItIsShown_data();
    void deletedWhileItIsShown();
    void typedValueCommittedAsTheRemovalClosesIt_data();
    void typedValueCommittedAsTheRemovalClosesIt();
    void typedValueCommittedBeforeTheBrowserMovesIt_data();
    void typedValueCommittedBeforeTheBrowserMovesIt();
    void handlerOfTheRemovalShowsTheParent_data();
    void handlerOfTheRemovalShowsTheParent();
    void changedWhileAnItemAboveGoes_data();
    void changedWhileAnItemAboveGoes();
    void partCommitsAsTheClearHidesIt_data();
    void partCommitsAsTheClearHidesIt();
    void editorLetGoCommitsNothing_data();
    void editorLetGoCommitsNothing();
    void focusLeavesForAButtonThatGoes();
};

namespace {

// A manager that counts the properties it made and those deleted.
template <class Manager>
class Counted : public Manager
{
public:
    ~Counted() override { this->clear(); }

    // Made and not yet deleted, as the manager should list them.
    int living() const { return made - deleted; }

    int made = 0;
    int deleted = 0;

protected:
    QtProperty *createProperty() override
    {
        ++made;
        return new Property(this, &deleted);
    }

private:
    class Property : public QtProperty
    {
    public:
        Property(QtAbstractPropertyManager *manager, int *deleted) : QtProperty(manager), m_deleted(deleted) {}
        ~Property() override { ++*m_deleted; }

    private:
        int *m_deleted;
    };
};

std::unique_ptr<QtAbstractPropertyBrowser> makeBrowser(int kind)
{
    if (kind == Tree)
        return std::make_unique<QtTreePropertyBrowser>();
    if (kind == Button)
        return std::make_unique<QtButtonPropertyBrowser>();
    return std::make_unique<QtGroupBoxPropertyBrowser>();
}

// The name shown in the same grid row as the widget: a name label, an expand
// button, or the title of the group box whose own editor it is.
QString nameBeside(const QWidget *widget)
{
    const auto *grid = qobject_cast<const QGridLayout *>(widget->parentWidget()->layout());
    if (!grid)
        return QString();
    const int at = grid->indexOf(const_cast<QWidget *>(widget));
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    if (const auto *box = qobject_cast<const QGroupBox *>(widget->parentWidget()); box && columnSpan == 2)
        return box->title();
    QLayoutItem *name = grid->itemAtPosition(row, 0);
    if (const auto *label = name ? qobject_cast<const QLabel *>(name->widget()) : nullptr)
        return label->text();
    const auto *button = name ? qobject_cast<const QToolButton *>(name->widget()) : nullptr;
    return button ? button->text() : QString();
}

// Every item of the browser, parents before their children.
QList<QtBrowserItem *> allItems(const QtAbstractPropertyBrowser *browser)
{
    QList<QtBrowserItem *> items = browser->topLevelItems();
    for (int i = 0; i < items.size(); ++i)
        items += items.at(i)->children();
    return items;
}

// The integer editor of the property of that name, given the focus: the first
// one shown.
QSpinBox *focusedEditor(QtAbstractPropertyBrowser *browser, const QString &name)
{
    if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(browser)) {
        for (QtBrowserItem *item : allItems(browser)) {
            if (item->property()->propertyName() == name) {
                tree->editItem(item);
                break;
            }
        }
        // The one the view opened, which takes the focus.
        const QList<QSpinBox *> opened = browser->findChildren<QSpinBox *>();
        return opened.size() == 1 ? opened.first() : nullptr;
    }
    for (QSpinBox *spin : browser->findChildren<QSpinBox *>()) {
        if (spin->isVisible() && nameBeside(spin) == name) {
            spin->setFocus();
            return spin;
        }
    }
    return nullptr;
}

// The integer editor beside the name in a grid browser, without the focus: keys
// come to it all the same (an input method, a test, an accessibility tool).
QSpinBox *unfocusedEditor(QtAbstractPropertyBrowser *browser, const QString &name)
{
    for (QSpinBox *spin : browser->findChildren<QSpinBox *>()) {
        if (spin->isVisible() && nameBeside(spin) == name) {
            if (spin->hasFocus())
                spin->clearFocus();
            return spin;
        }
    }
    return nullptr;
}

// How "33" is typed into an editor: with the focus; without it; without it, and
// then a key the spin box refuses, whose fix-up leaves the text unmarked as typed.
enum Typing { Focused, Unfocused, UnfocusedRefused };

const char *typingText(int typing)
{
    return typing == Focused ? "" : typing == Unfocused ? ", typed without the focus"
                                                        : ", typed without the focus, a key refused";
}

void typeIntoEditor(QSpinBox *editor, int typing)
{
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("33"));
    if (typing == UnfocusedRefused)
        QTest::keyClick(editor, Qt::Key_Space);
}

// Opens every panel of a button browser.
void expandAll(QtAbstractPropertyBrowser *browser)
{
    if (auto *buttons = qobject_cast<QtButtonPropertyBrowser *>(browser)) {
        for (QtBrowserItem *item : allItems(browser))
            buttons->setExpanded(item, true);
    }
}

// The page: a group G with the integers N1 and N2, and the integers N3, which has
// N4 below it, which has N5 below it. Integers get plain spin boxes, which commit
// what was typed when they lose the focus.
struct Page
{
    explicit Page(int kind) : browser(makeBrowser(kind))
    {
        browser->setFactoryForManager(static_cast<QtIntPropertyManager *>(&ints), &spinBoxes);
        browser->resize(500, 600);
        build();
    }
    ~Page()
    {
        browser.reset();
        ints.clear();
        groups.clear();
    }

    void build()
    {
        QtProperty *g = groups.addProperty(QStringLiteral("G"));
        g->addSubProperty(ints.addProperty(QStringLiteral("N1")));
        g->addSubProperty(ints.addProperty(QStringLiteral("N2")));
        QtProperty *n3 = ints.addProperty(QStringLiteral("N3"));
        QtProperty *n4 = ints.addProperty(QStringLiteral("N4"));
        n3->addSubProperty(n4);
        n4->addSubProperty(ints.addProperty(QStringLiteral("N5")));
        browser->addProperty(g);
        browser->addProperty(n3);
        if (auto *buttons = qobject_cast<QtButtonPropertyBrowser *>(browser.get()))
            buttons->setExpanded(browser->topLevelItem(g), true);
    }

    void rebuild()
    {
        ints.clear();
        groups.clear();
        build();
    }

    QtProperty *property(const QString &name) const
    {
        for (const QtAbstractPropertyManager *manager : {static_cast<const QtAbstractPropertyManager *>(&ints),
                                                         static_cast<const QtAbstractPropertyManager *>(&groups)}) {
            for (QtProperty *p : manager->properties()) {
                if (p->propertyName() == name)
                    return p;
            }
        }
        return nullptr;
    }

    // The names of the top-level rows on screen, top down.
    QStringList shownNames() const
    {
        QStringList names;
        if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(browser.get())) {
            const QTreeWidget *view = tree->findChild<QTreeWidget *>();
            for (int i = 0; i < view->topLevelItemCount(); ++i)
                names << view->topLevelItem(i)->text(0);
            return names;
        }
        return gridRowNames(browser->layout());
    }

    QSpinBox *focusedEditor(const QString &name) { return ::focusedEditor(browser.get(), name); }
    // The editor the user types into: with the focus, or without it.
    QSpinBox *typingEditor(const QString &name, int typing)
    {
        return typing == Focused ? focusedEditor(name) : unfocusedEditor(browser.get(), name);
    }
    void expandAll() { ::expandAll(browser.get()); }

    Counted<QtGroupPropertyManager> groups;
    Counted<QtIntPropertyManager> ints;
    QtSpinBoxFactory spinBoxes;
    std::unique_ptr<QtAbstractPropertyBrowser> browser;
};

// The rows below a tree's row, written as shapeOf writes items.
QString rowShape(const QTreeWidgetItem *row)
{
    QStringList parts;
    for (int i = 0; i < row->childCount(); ++i) {
        const QTreeWidgetItem *child = row->child(i);
        parts << child->text(0) + (child->childCount() == 0 ? QString() : '(' + rowShape(child) + ')');
    }
    return parts.join(QLatin1Char(','));
}

// Every property deleted once, none twice, and the browser showing what it lists,
// each with its whole tree; a tree's rows, at every depth, are its items.
void checkPage(Page &page)
{
    QCoreApplication::processEvents();
    QCOMPARE(page.ints.properties().size(), page.ints.living());
    QCOMPARE(page.groups.properties().size(), page.groups.living());
    const QList<QtProperty *> listed = page.browser->properties();
    for (QtProperty *p : listed) {
        const QSet<QtProperty *> owned = p->propertyManager()->properties();
        QVERIFY(owned.contains(p));
    }
    QCOMPARE(shapeOf(page.browser->topLevelItems()), shapeOf(listed));
    QCOMPARE(page.shownNames(), propertyNames(listed));
    if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(page.browser.get()))
        QCOMPARE(rowShape(tree->findChild<QTreeWidget *>()->invisibleRootItem()), shapeOf(page.browser->topLevelItems()));
    page.browser->grab();
}

using Action = std::function<void(Page &)>;

// What a handler of the commit does, given the property whose editor committed.
using Handler = std::function<void(Page &, QtProperty *)>;

// The top-level property above a property of the page.
QtProperty *topLevelOf(Page &page, QtProperty *property)
{
    for (QtProperty *top : page.browser->properties()) {
        QList<QtProperty *> pending{top};
        while (!pending.isEmpty()) {
            QtProperty *p = pending.takeFirst();
            if (p == property)
                return top;
            pending << p->subProperties();
        }
    }
    return nullptr;
}

QtProperty *parentOf(Page &page, QtProperty *property)
{
    for (QtProperty *p : page.groups.properties() + page.ints.properties()) {
        if (p->subProperties().contains(property))
            return p;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Handler)

void TstRemovalHandlers::clearReenteredFromItsSignals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("cleared");
    QTest::addColumn<QStringList>("left");
    for (const int kind : {Tree, Button, GroupBox}) {
        // N3 goes first, then N5 while N4 still lists it, then N2 while G lists it.
        QTest::addRow("%s, from propertyDestroyed", kindName(kind))
            << kind << "ints destroyed" << "ints" << QStringList{"G"};
        QTest::addRow("%s, from propertyRemoved", kindName(kind))
            << kind << "ints removed" << "ints" << QStringList{"G"};
        QTest::addRow("%s, the parents' manager from propertyRemoved", kindName(kind))
            << kind << "groups removed" << "groups" << QStringList();
    }
}

// The integers' manager is cleared; at the first of the signals named, a handler
// clears a manager again.
void TstRemovalHandlers::clearReenteredFromItsSignals()
{
    QFETCH(int, kind);
    QFETCH(QString, signal);
    QFETCH(QString, cleared);
    QFETCH(QStringList, left);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.browser.get()));
    bool ran = false;
    const auto clearOnce = [&] {
        if (std::exchange(ran, true))
            return;
        if (cleared == QLatin1String("ints"))
            page.ints.clear();
        else
            page.groups.clear();
    };
    if (signal == QLatin1String("ints destroyed"))
        connect(&page.ints, &QtAbstractPropertyManager::propertyDestroyed, this, clearOnce);
    else if (signal == QLatin1String("ints removed"))
        connect(&page.ints, &QtAbstractPropertyManager::propertyRemoved, this, clearOnce);
    else
        connect(&page.groups, &QtAbstractPropertyManager::propertyRemoved, this, clearOnce);

    page.ints.clear();
    QVERIFY(ran);
    QCOMPARE(page.ints.properties().size(), 0);
    QCOMPARE(page.ints.deleted, page.ints.made);
    checkPage(page);
    QCOMPARE(propertyNames(page.browser->properties()), left);
}

void TstRemovalHandlers::shownAgainWhileItGoes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("removedFirst");
    // N3 is the current item: the browser says that it is gone as N3 goes.
    for (const int kind : {Tree, Button, GroupBox}) {
        QTest::addRow("%s, deleted, current item gone", kindName(kind)) << kind << "current" << false;
        QTest::addRow("%s, deleted, propertyDestroyed", kindName(kind)) << kind << "destroyed" << false;
        QTest::addRow("%s, removed, current item gone, then deleted", kindName(kind)) << kind << "current" << true;
    }
}

// N3, the current item, goes, and a handler shows it again at once: a property
// being deleted is shown no more, one only taken from the browser is.
void TstRemovalHandlers::shownAgainWhileItGoes()
{
    QFETCH(int, kind);
    QFETCH(QString, when);
    QFETCH(bool, removedFirst);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.browser.get()));
    QtProperty *n3 = page.property(QStringLiteral("N3"));
    page.browser->setCurrentItem(page.browser->topLevelItem(n3));
    int shown = 0;
    const auto showAgain = [&] {
        if (page.browser->addProperty(n3))
            ++shown;
    };
    if (when == QLatin1String("current")) {
        connect(page.browser.get(), &QtAbstractPropertyBrowser::currentItemChanged, this,
                [&](QtBrowserItem *item) {
                    if (!item)
                        showAgain();
                });
    } else {
        connect(&page.ints, &QtAbstractPropertyManager::propertyDestroyed, this, [&](QtProperty *p) {
            if (p == n3)
                showAgain();
        });
    }

    if (removedFirst) {
        page.browser->removeProperty(n3);
        QCOMPARE(shown, 1);
        QCOMPARE(propertyNames(page.browser->properties()), (QStringList{"G", "N3"}));
        checkPage(page);
        page.browser->setCurrentItem(page.browser->topLevelItem(n3));
        shown = 0;
    }
    delete n3;
    QCOMPARE(shown, 0);
    QCOMPARE(propertyNames(page.browser->properties()), QStringList{"G"});
    QCOMPARE(page.browser->currentItem(), nullptr);
    checkPage(page);
}

void TstRemovalHandlers::topGoesWhileABranchBelowItGoes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QStringList>("left");
    // What the handler does, given the top-level property N3, and what the browser
    // lists then.
    struct TakeTheTop
    {
        const char *name;
        Handler handler;
        QStringList left;
    };
    const QList<TakeTheTop> handlers{
        {"top deleted", [](Page &, QtProperty *top) { delete top; }, {"G"}},
        {"browser cleared", [](Page &page, QtProperty *) { page.browser->clear(); }, {}},
        {"top removed from the browser", [](Page &page, QtProperty *top) { page.browser->removeProperty(top); }, {"G"}},
        {"top's manager cleared", [](Page &page, QtProperty *) { page.ints.clear(); }, {"G"}},
    };
    for (const int kind : {Tree, Button, GroupBox}) {
        for (const bool typed : {false, true}) {
            for (const TakeTheTop &handler : handlers) {
                for (const bool deleted : {false, true}) {
                    for (const int depth : {2, 3}) {
                        QTest::addRow("%s, %s, %s, branch %s, depth %d", kindName(kind),
                                      typed ? "typed text committed" : "current item gone", handler.name,
                                      deleted ? "deleted" : "taken from its parent", depth)
                            << kind << typed << handler.handler << deleted << depth << handler.left;
                    }
                }
            }
        }
    }
}

// N3 > N4 > {N5, N6}, at depth 3 with two sub-properties below each of N5 and N6.
// N4 leaves N3 or is deleted, and its items go children first. As the first of
// them goes, the leaf it shows, the current item or its editor holding typed text
// runs a handler that takes N3 away, with the rows below it: N4, already out of
// N3's list, is still on its way out, and the rows of its branch still to go went
// with N3's. Nothing reads them, and no row is left whose item is gone.
void TstRemovalHandlers::topGoesWhileABranchBelowItGoes()
{
    QFETCH(int, kind);
    QFETCH(bool, typed);
    QFETCH(Handler, handler);
    QFETCH(bool, deleted);
    QFETCH(int, depth);
    QFETCH(QStringList, left);
    Page page(kind);
    QtProperty *n3 = page.property(QStringLiteral("N3"));
    QtProperty *n4 = page.property(QStringLiteral("N4"));
    QtProperty *n5 = page.property(QStringLiteral("N5"));
    QtProperty *leaf = page.ints.addProperty(QStringLiteral("N6"));
    n4->addSubProperty(leaf);
    if (depth == 3) {
        for (QtProperty *child : {n5, leaf}) {
            for (const char *suffix : {"a", "b"}) {
                QtProperty *sub = page.ints.addProperty(child->propertyName() + QLatin1String(suffix));
                child->addSubProperty(sub);
                if (child != n5)
                    leaf = sub;
            }
        }
    }
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowActive(page.browser.get()));
    page.expandAll();
    int ran = 0;
    const auto takeTheTop = [&] {
        if (ran++ == 0)
            handler(page, n3);
    };
    if (typed) {
        connect(&page.ints, &QtIntPropertyManager::valueChanged, this, [&](QtProperty *p) {
            if (p == leaf)
                takeTheTop();
        });
        QSpinBox *editor = page.focusedEditor(leaf->propertyName());
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        typeIntoEditor(editor, Focused);
    } else {
        page.browser->setCurrentItem(page.browser->items(leaf).value(0));
        QVERIFY(page.browser->currentItem());
        connect(page.browser.get(), &QtAbstractPropertyBrowser::currentItemChanged, this, [&](QtBrowserItem *item) {
            if (!item)
                takeTheTop();
        });
    }

    if (deleted)
        delete n4;
    else
        n3->removeSubProperty(n4);
    QCOMPARE(ran, 1);
    QCOMPARE(propertyNames(page.browser->properties()), left);
    checkPage(page);
}

void TstRemovalHandlers::deletedWhileItIsShown_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("left");
    for (const int kind : {Tree, Button, GroupBox}) {
        QTest::addRow("%s, the property shown", kindName(kind)) << kind << "N6" << QStringList{"G", "N3"};
        // The new row goes after the one before that.
        QTest::addRow("%s, the property before it", kindName(kind)) << kind << "N3" << QStringList{"G", "N6"};
        // Nothing deleted: N7 is shown between N3 and N6, and the new row goes after N7's.
        QTest::addRow("%s, another shown before it", kindName(kind)) << kind << QString()
                                                                      << QStringList{"G", "N3", "N7", "N6"};
        // Nothing deleted: N7 becomes N6's sub-property before N6 has a row, and is
        // shown once, below N6.
        QTest::addRow("%s, a sub-property added to it", kindName(kind)) << kind << "+N7" << QStringList{"G", "N3", "N6"};
    }
}

// A handler of what showing a property tells (the tree's new row is expanded, a
// grid's new editor is announced by editorCreated) deletes the property, or the
// one it is shown after, or shows another one after that, or gives it a
// sub-property.
void TstRemovalHandlers::deletedWhileItIsShown()
{
    QFETCH(int, kind);
    QFETCH(QString, deleted);
    QFETCH(QStringList, left);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.browser.get()));
    QtProperty *n6 = page.ints.addProperty(QStringLiteral("N6"));
    const bool addSub = deleted == QLatin1String("+N7");
    QtProperty *gone = deleted == QLatin1String("N6") ? n6 : addSub ? nullptr : page.property(deleted);
    QtProperty *n7 = nullptr;
    bool ran = false;
    const auto deleteIt = [&] {
        if (std::exchange(ran, true))
            return;
        if (gone) {
            delete gone;
        } else if (addSub) {
            n7 = page.ints.addProperty(QStringLiteral("N7"));
            n6->addSubProperty(n7);
        } else {
            page.browser->insertProperty(page.ints.addProperty(QStringLiteral("N7")), page.property(QStringLiteral("N3")));
        }
    };
    if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(page.browser.get()))
        connect(tree, &QtTreePropertyBrowser::expanded, this, deleteIt);
    else
        connect(&page.ints, &QtAbstractPropertyManager::editorCreated, this, deleteIt);

    page.browser->addProperty(n6);
    QVERIFY(ran);
    QCOMPARE(propertyNames(page.browser->properties()), left);
    if (n7) {
        QCOMPARE(page.browser->items(n7).size(), 1);
        QCOMPARE(page.browser->items(n7).first()->parent(), page.browser->topLevelItem(n6));
    }
    checkPage(page);
}

void TstRemovalHandlers::typedValueCommittedAsTheRemovalClosesIt_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typedInto");
    QTest::addColumn<Action>("removal");
    QTest::addColumn<int>("committed");
    QTest::addColumn<int>("typing");
    const Action rebuilt = [](Page &page) { page.rebuild(); };
    const Action groupsCleared = [](Page &page) { page.groups.clear(); };
    const Action intsCleared = [](Page &page) { page.ints.clear(); };
    const Action browserCleared = [](Page &page) { page.browser->clear(); };
    const Action takenFromItsGroup = [](Page &page) {
        page.property(QStringLiteral("G"))->removeSubProperty(page.property(QStringLiteral("N1")));
    };
    for (const int kind : {Tree, Button, GroupBox}) {
        // The tree's editor closes as soon as it loses the focus.
        for (const int typing : {Focused, Unfocused, UnfocusedRefused}) {
            if (kind == Tree && typing != Focused)
                continue;
            const char *how = typingText(typing);
            // A property being deleted takes no value.
            QTest::addRow("%s, page built again%s", kindName(kind), how) << kind << "N1" << rebuilt << 0 << typing;
            QTest::addRow("%s, its group deleted%s", kindName(kind), how)
                << kind << "N1" << groupsCleared << 1 << typing;
            QTest::addRow("%s, taken from its group%s", kindName(kind), how)
                << kind << "N1" << takenFromItsGroup << 1 << typing;
            QTest::addRow("%s, browser cleared%s", kindName(kind), how)
                << kind << "N1" << browserCleared << 1 << typing;
            // N3 goes first: N4's editor commits as the panel or group box of N3's
            // child rows is hidden, and the handler clears both managers then.
            QTest::addRow("%s, its parent deleted first%s", kindName(kind), how)
                << kind << "N4" << intsCleared << 1 << typing;
            QTest::addRow("%s, its parent's group box hidden%s", kindName(kind), how)
                << kind << "N4" << browserCleared << 1 << typing;
        }
    }
}

// The user typed into an editor and has not pressed Enter when the removal closes
// the editor; the page builds itself again on every change, so a commit clears
// both managers inside the removal. A spin box commits as it is hidden, focused
// or not.
void TstRemovalHandlers::typedValueCommittedAsTheRemovalClosesIt()
{
    QFETCH(int, kind);
    QFETCH(QString, typedInto);
    QFETCH(Action, removal);
    QFETCH(int, committed);
    QFETCH(int, typing);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowActive(page.browser.get()));
    page.expandAll();
    int commits = 0;
    connect(&page.ints, &QtIntPropertyManager::valueChanged, this, [&page, &commits] {
        ++commits;
        page.rebuild();
    });
    QSpinBox *editor = page.typingEditor(typedInto, typing);
    QVERIFY(editor);
    QTRY_COMPARE(editor->hasFocus(), typing == Focused);
    typeIntoEditor(editor, typing);

    removal(page);
    QCOMPARE(commits, committed);
    checkPage(page);
}

void TstRemovalHandlers::typedValueCommittedBeforeTheBrowserMovesIt_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typedInto");
    QTest::addColumn<Action>("setUp");
    QTest::addColumn<Action>("move");
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<int>("typing");

    const auto expand = [](const QStringList &names) {
        return [names](Page &page) {
            auto *buttons = qobject_cast<QtButtonPropertyBrowser *>(page.browser.get());
            for (const QString &name : names) {
                for (QtBrowserItem *item : page.browser->items(page.property(name)))
                    buttons->setExpanded(item, true);
            }
        };
    };
    const auto close = [](const QString &name) -> Action {
        return [name](Page &page) {
            auto *buttons = qobject_cast<QtButtonPropertyBrowser *>(page.browser.get());
            buttons->setExpanded(page.browser->items(page.property(name)).value(0), false);
        };
    };
    const Action clickG = [](Page &page) {
        QTest::mouseClick(widgetShowing<QToolButton>(page.browser.get(), QStringLiteral("G")), Qt::LeftButton);
    };
    const auto firstChild = [](const QString &name) -> Action {
        return [name](Page &page) { page.property(name)->addSubProperty(page.ints.addProperty(name + "a")); };
    };
    const auto disable = [](const QString &name) -> Action {
        return [name](Page &page) { page.property(name)->setEnabled(false); };
    };
    // How the browser takes the focus from the editor: a group box takes a row that
    // gets its first sub-property, a panel closes, a disabled row locks its editors.
    struct Move
    {
        const char *name;
        int kind;
        QString typedInto;
        Action setUp;
        Action move;
        bool addsSubProperty = false;
        // A disabled editor keeps what was typed without the focus.
        bool hides = true;
    };
    const Action none = [](Page &) {};
    const QList<Move> moves{
        {"into the group box of its first sub-property", GroupBox, "N1", none, firstChild("N1"), true},
        {"into a group box, second level", GroupBox, "N5", none, firstChild("N5"), true},
        {"its row disabled", GroupBox, "N1", none, disable("N1"), false, false},
        {"its group disabled", GroupBox, "N5", none, disable("N3"), false, false},
        {"panel closed", Button, "N1", none, close("G")},
        {"panel closed by a click", Button, "N1", none, clickG},
        {"outer panel closed, second level", Button, "N5", expand({"N3", "N4"}), close("N3")},
        {"its row disabled", Button, "N1", none, disable("N1"), false, false},
        {"its group disabled", Button, "N5", expand({"N3", "N4"}), disable("N3"), false, false},
    };
    // What the page does on the commit.
    const QList<QPair<const char *, Handler>> handlers{
        {"taken from its parent", [](Page &page, QtProperty *p) { parentOf(page, p)->removeSubProperty(p); }},
        {"top-level row shown again",
         [](Page &page, QtProperty *p) {
             QtProperty *top = topLevelOf(page, p);
             page.browser->removeProperty(top);
             page.browser->addProperty(top);
         }},
        {"browser cleared", [](Page &page, QtProperty *) { page.browser->clear(); }},
        {"property deleted", [](Page &, QtProperty *p) { delete p; }},
        {"its new sub-property deleted", [](Page &, QtProperty *p) { qDeleteAll(p->subProperties()); }},
        {"page rebuilt", [](Page &page, QtProperty *) { page.rebuild(); }},
    };
    for (const Move &move : moves) {
        for (const auto &handler : handlers) {
            if (!move.addsSubProperty && handler.first == QLatin1String("its new sub-property deleted"))
                continue;
            for (const int typing : {Focused, Unfocused, UnfocusedRefused}) {
                if (typing == Focused || move.hides)
                    QTest::addRow("%s, %s, %s%s", kindName(move.kind), move.name, handler.first, typingText(typing))
                        << move.kind << move.typedInto << move.setUp << move.move << handler.second << typing;
            }
        }
    }
}

// The user typed into an editor and has not pressed Enter when the browser moves
// it into another widget, hides it or disables it: the editor commits as it loses
// the focus, or, focused or not, as Qt hides it, and the handler of that change
// takes rows away. The value is committed once, whatever the handler does, and
// the browser shows what it lists.
void TstRemovalHandlers::typedValueCommittedBeforeTheBrowserMovesIt()
{
    QFETCH(int, kind);
    QFETCH(QString, typedInto);
    QFETCH(Action, setUp);
    QFETCH(Action, move);
    QFETCH(Handler, handler);
    QFETCH(int, typing);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowActive(page.browser.get()));
    setUp(page);
    QtProperty *typed = page.property(typedInto);
    QList<int> committed;
    connect(&page.ints, &QtIntPropertyManager::valueChanged, this, [&](QtProperty *p, int value) {
        if (p != typed)
            return;
        committed << value;
        handler(page, p);
    });
    QSpinBox *editor = page.typingEditor(typedInto, typing);
    QVERIFY(editor);
    QTRY_COMPARE(editor->hasFocus(), typing == Focused);
    typeIntoEditor(editor, typing);
    QVERIFY(committed.isEmpty());
    if (typing == UnfocusedRefused)
        QVERIFY(!editor->findChild<QLineEdit *>()->isModified());

    move(page);
    QCOMPARE(committed, QList<int>{33});
    checkPage(page);
}

void TstRemovalHandlers::handlerOfTheRemovalShowsTheParent_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("tree");
    for (const int kind : {Tree, Button, GroupBox}) {
        // The browser heard propertyRemoved before the handler showed G.
        QTest::addRow("%s, another group shown, G shown by the handler", kindName(kind))
            << kind << "another group" << "show G" << "N3(N4(N5)),H,G(N2)";
        // The browser follows no group: it connects to their manager inside the
        // signal, and does not hear it.
        QTest::addRow("%s, no group shown, G shown by the handler", kindName(kind))
            << kind << "no group" << "show G" << "N3(N4(N5)),G(N2)";
        // The handler carries the removal out itself and puts N1 back: that stands.
        QTest::addRow("%s, G shown, N1 taken out and put back by the handler", kindName(kind))
            << kind << "G" << "put back" << "G(N2,N1),N3(N4(N5))";
    }
}

// N1 is taken out of G, and a handler of propertyRemoved, which goes out while N1
// is still G's, shows G at the top, or takes N1 out itself and puts it back. The
// browser shows the tree as it stands when the call ends, and nothing of N1 once
// it is deleted.
void TstRemovalHandlers::handlerOfTheRemovalShowsTheParent()
{
    QFETCH(int, kind);
    QFETCH(QString, before);
    QFETCH(QString, handler);
    QFETCH(QString, tree);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.browser.get()));
    QtProperty *g = page.property(QStringLiteral("G"));
    QtProperty *n1 = page.property(QStringLiteral("N1"));
    if (before != QLatin1String("G"))
        page.browser->removeProperty(g);
    if (before == QLatin1String("another group"))
        page.browser->addProperty(page.groups.addProperty(QStringLiteral("H")));
    bool ran = false;
    connect(&page.groups, &QtAbstractPropertyManager::propertyRemoved, this, [&](QtProperty *p, QtProperty *parent) {
        if (p != n1 || std::exchange(ran, true))
            return;
        if (handler == QLatin1String("show G")) {
            page.browser->addProperty(parent);
        } else {
            parent->removeSubProperty(p);
            parent->addSubProperty(p);
        }
    });

    g->removeSubProperty(n1);
    QVERIFY(ran);
    QCOMPARE(shapeOf(page.browser->topLevelItems()), tree);
    checkPage(page);
    delete n1;
    checkPage(page);
}

void TstRemovalHandlers::changedWhileAnItemAboveGoes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("n6Under");
    QTest::addColumn<QString>("change");
    for (const int kind : {Tree, Button, GroupBox}) {
        for (const char *under : {"N3", "N4"}) {
            for (const char *change : {"N5 given a sub-property", "N5 deleted"})
                QTest::addRow("%s, N6 below %s, %s", kindName(kind), under, change) << kind << under << change;
        }
    }
    // N4's parent row has lost the layout of its child rows with N6.
    QTest::newRow("tree, N6 below N3, N4 collapsed") << int(Tree) << "N3" << "N4 collapsed";
    QTest::newRow("button, N6 below N3, N4 collapsed") << int(Button) << "N3" << "N4 collapsed";
    QTest::newRow("button, N6 below N3, N4's button clicked") << int(Button) << "N3" << "N4 clicked";
}

// N3 is taken from the browser; N5 is also shown at the top, so the browser still
// follows it. N3's items go last first, and N6's, the current item, goes before
// N4's and N5's turn: a handler of that changes N5, or N4's panel, whose items
// below N3 are not yet told that they go, though the rows around them are half
// gone.
void TstRemovalHandlers::changedWhileAnItemAboveGoes()
{
    QFETCH(int, kind);
    QFETCH(QString, n6Under);
    QFETCH(QString, change);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.browser.get()));
    QtProperty *n3 = page.property(QStringLiteral("N3"));
    QtProperty *n4 = page.property(QStringLiteral("N4"));
    QtProperty *n5 = page.property(QStringLiteral("N5"));
    QtProperty *n6 = page.ints.addProperty(QStringLiteral("N6"));
    page.property(n6Under)->addSubProperty(n6);
    page.browser->addProperty(n5);
    page.expandAll();
    page.browser->setCurrentItem(page.browser->items(n6).value(0));
    bool ran = false;
    connect(page.browser.get(), &QtAbstractPropertyBrowser::currentItemChanged, this, [&](QtBrowserItem *item) {
        if (item || std::exchange(ran, true))
            return;
        if (change == QLatin1String("N5 deleted")) {
            delete n5;
        } else if (change == QLatin1String("N5 given a sub-property")) {
            n5->addSubProperty(page.ints.addProperty(QStringLiteral("N7")));
        } else if (change == QLatin1String("N4 clicked")) {
            QTest::mouseClick(widgetShowing<QToolButton>(page.browser.get(), QStringLiteral("N4")), Qt::LeftButton);
        } else if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(page.browser.get())) {
            tree->setExpanded(page.browser->items(n4).value(0), false);
        } else {
            qobject_cast<QtButtonPropertyBrowser *>(page.browser.get())->setExpanded(page.browser->items(n4).value(0), false);
        }
    });

    page.browser->removeProperty(n3);
    QVERIFY(ran);
    const bool n5Deleted = change == QLatin1String("N5 deleted");
    QCOMPARE(propertyNames(page.browser->properties()), (n5Deleted ? QStringList{"G"} : QStringList{"G", "N5"}));
    checkPage(page);
    // Shown again, N3 has its whole tree.
    page.browser->addProperty(n3);
    checkPage(page);
}

void TstRemovalHandlers::partCommitsAsTheClearHidesIt_data()
{
    QTest::addColumn<int>("kind");
    for (const int kind : {Tree, Button, GroupBox})
        QTest::newRow(kindName(kind)) << kind;
}

// A size policy P with its vertical-policy part deleted and its horizontal stretch
// also shown at the top, given sub-properties of its own; the user typed into the
// editor of P's vertical stretch, which commits as the clear hides P's rows (a spin
// box commits as it is hidden, inside Qt's walk over the hidden widget's children),
// and the handler of P's change clears the manager again.
void TstRemovalHandlers::partCommitsAsTheClearHidesIt()
{
    QFETCH(int, kind);
    QtVariantPropertyManager variants;
    QtVariantEditorFactory editors;
    std::unique_ptr<QtAbstractPropertyBrowser> browser = makeBrowser(kind);
    browser->setFactoryForManager(&variants, &editors);
    browser->resize(500, 700);
    browser->show();
    QVERIFY(QTest::qWaitForWindowActive(browser.get()));
    QtVariantProperty *policy = variants.addProperty(QMetaType::QSizePolicy, QStringLiteral("P"));
    browser->addProperty(policy);
    delete policy->subProperties().at(1);
    QtProperty *stretch = policy->subProperties().at(1);
    QCOMPARE(stretch->propertyName(), QStringLiteral("Horizontal Stretch"));
    browser->addProperty(stretch);
    stretch->addSubProperty(variants.addProperty(QMetaType::Int, QStringLiteral("I")));
    stretch->addSubProperty(variants.addProperty(QMetaType::Bool, QStringLiteral("B")));
    expandAll(browser.get());
    int commits = 0;
    connect(&variants, &QtVariantPropertyManager::valueChanged, this, [&](QtProperty *p) {
        if (p == policy && ++commits == 1)
            variants.clear();
    });
    QSpinBox *editor = focusedEditor(browser.get(), QStringLiteral("Vertical Stretch"));
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7"));

    variants.clear();
    QCOMPARE(commits, 1);
    QVERIFY(variants.properties().isEmpty());
    QVERIFY(browser->properties().isEmpty());
    QCoreApplication::processEvents();
    browser->grab();
}

void TstRemovalHandlers::editorLetGoCommitsNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("batch");
    for (const int kind : {Button, GroupBox}) {
        QTest::addRow("%s, its row removed", kindName(kind)) << kind << false;
        QTest::addRow("%s, the browser cleared", kindName(kind)) << kind << true;
    }
}

// An editor whose row went waits hidden for the event loop to delete it; keys
// that still reach it commit nothing, so no handler runs for an editor on its way
// out, where running the event loop would delete it under its own signal.
void TstRemovalHandlers::editorLetGoCommitsNothing()
{
    QFETCH(int, kind);
    QFETCH(bool, batch);
    Page page(kind);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.browser.get()));
    const QPointer<QSpinBox> editor = unfocusedEditor(page.browser.get(), QStringLiteral("N1"));
    QVERIFY(editor);
    if (batch)
        page.browser->clear();
    else
        page.browser->removeProperty(page.property(QStringLiteral("G")));
    QVERIFY(editor);
    QVERIFY(!editor->isVisible());
    QCOMPARE(commitsOfKeys(editor, page.ints), 0);
    checkPage(page);
}

// Tab takes the focus from the editor just before N3's expand button, which
// holds typed text, to that button; the handler of the commit, which runs inside
// Qt's change of the focus, takes N3 away. The button is not deleted under Qt,
// which goes on giving it the focus.
void TstRemovalHandlers::focusLeavesForAButtonThatGoes()
{
    Page page(Button);
    page.browser->show();
    QVERIFY(QTest::qWaitForWindowActive(page.browser.get()));
    auto *button = widgetShowing<QToolButton>(page.browser.get(), QStringLiteral("N3"));
    QVERIFY(button);
    QSpinBox *editor = nullptr;
    for (QWidget *w = button->previousInFocusChain(); !editor && w != button; w = w->previousInFocusChain())
        editor = w->isVisible() ? qobject_cast<QSpinBox *>(w) : nullptr;
    QVERIFY(editor);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    typeIntoEditor(editor, Focused);
    QList<int> committed;
    connect(&page.ints, &QtIntPropertyManager::valueChanged, this, [&](QtProperty *, int value) {
        committed << value;
        page.browser->removeProperty(page.property(QStringLiteral("N3")));
    });

    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(committed, QList<int>{33});
    QCOMPARE(page.shownNames(), QStringList{"G"});
    checkPage(page);
}

QTEST_MAIN(TstRemovalHandlers)
#include "tst_removalhandlers.moc"
