/*
 * Tests how the abstract property browser turns a manager's property tree into browser items, and
 * how it tells its subclass of each insertion, change and removal, in which order. Each test
 * builds properties with a group or int manager and shows some of them in a RecordingBrowser. It
 * clears the recorded calls, does one thing, then compares the calls and the resulting items as
 * name lists or shapes. Later tests use HookedBrowser callbacks and lambdas on manager or browser
 * signals to change the tree or the browser while the browser is still working through a change.
 */
#include "connectwarningguard.h"
#include "recordingbrowser.h"
#include "propertytesting.h"

#include "propertybrowser/qtgrouppropertymanager.h"
#include "propertybrowser/qtintpropertymanager.h"

#include <QPointer>
#include <QTest>

#include <functional>
#include <utility>

// Each private slot is one test. QTest runs them in declaration order, and an `_data` slot feeds
// rows to the slot of the same name.
class TstAbstractPropertyBrowser : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every other slot, so the guard is in place before any test makes a
    // connection.
    void initTestCase() { ConnectWarningGuard::install(); }
    void insertsParentsBeforeChildren();
    void aPropertyUnderTwoShownParents();
    void removingASubTreeGoesDeepestAndLastFirst();
    void removingASubPropertyKeepsWhatIsShownElsewhere();
    void topLevelPositions_data();
    void topLevelPositions();
    void aDestroyedTopLevelPropertyLeaves();
    void aRemovedCurrentItemIsNoLongerCurrent();
    void teardownWithManagersItOwns();
    void insertionUndoneByAnEarlierHandler_data();
    void insertionUndoneByAnEarlierHandler();
    void subPropertyAddedWhileTheBrowserWorks_data();
    void subPropertyAddedWhileTheBrowserWorks();
    void browserClearedWhileASubTreeGoes();
};

namespace {

// A recording browser that runs a handler as each item is inserted, as a concrete
// browser's editors and rows announce themselves from there.
class HookedBrowser : public RecordingBrowser
{
public:
    // Empty by default. When it is set, it runs after the base class has recorded the insertion,
    // so the item's call is already in `calls` when the handler changes the tree.
    std::function<void(QtBrowserItem *)> onInserted;

protected:
    void itemInserted(QtBrowserItem *item, QtBrowserItem *afterItem) override
    {
        // The base records first, which keeps the recorded order the same as the order of
        // insertion.
        RecordingBrowser::itemInserted(item, afterItem);
        if (onInserted)
            onInserted(item);
    }
};

} // namespace

void TstAbstractPropertyBrowser::insertsParentsBeforeChildren()
{
    QtGroupPropertyManager manager;
    // The four properties are named by the letters in order, as the recorded call strings show.
    const auto [a, b, c, d] = namedProperties<4>(manager, "ABCD");
    a->addSubProperty(b);
    a->addSubProperty(c);

    RecordingBrowser browser;
    // Showing A inserts the parent before its children, and each child after its previous sibling.
    QtBrowserItem *item = browser.addProperty(a);
    QVERIFY(item);
    QCOMPARE(browser.calls, QStringList({"inserted(A)", "inserted(B under A)", "inserted(C after B under A)"}));
    QCOMPARE(itemNames(item->children()), QStringList({"B", "C"}));
    QCOMPARE(item->browser(), &browser);

    // A property inserted into a shown parent appears in its place; its sub-tree follows.
    browser.calls.clear();
    // E goes under D while D is not shown, so no call is recorded. E then follows D once D is
    // shown.
    d->addSubProperty(manager.addProperty(QStringLiteral("E")));
    // D is inserted after B, which gives the order B, D, C.
    a->insertSubProperty(d, b);
    QCOMPARE(browser.calls, QStringList({"inserted(D after B under A)", "inserted(E under D)"}));
    QCOMPARE(itemNames(item->children()), QStringList({"B", "D", "C"}));

    // Adding a top-level property again changes nothing.
    browser.calls.clear();
    // A property that is already top-level and a null property both return nullptr and record
    // nothing.
    QCOMPARE(browser.addProperty(a), nullptr);
    QCOMPARE(browser.addProperty(nullptr), nullptr);
    QVERIFY(browser.calls.isEmpty());
}

void TstAbstractPropertyBrowser::aPropertyUnderTwoShownParents()
{
    QtGroupPropertyManager groups;
    QtIntPropertyManager ints;
    const auto [a, b] = namedProperties<2>(groups, "AB");
    QtProperty *c = ints.addProperty(QStringLiteral("C"));
    a->addSubProperty(c);
    b->addSubProperty(c);

    RecordingBrowser browser;
    browser.addProperty(a);
    browser.addProperty(b);
    // The browser holds one item for each shown parent of C.
    QCOMPARE(browser.items(c).size(), 2);

    browser.calls.clear();
    ints.setValue(c, 3);
    // One value change makes one changed call per item, in the order the parents were shown.
    QCOMPARE(browser.calls, QStringList({"changed(C under A)", "changed(C under B)"}));

    // Its item under A goes with A; the one under B stays and is still refreshed.
    browser.calls.clear();
    browser.removeProperty(a);
    ints.setValue(c, 4);
    // A's sub-tree goes child first, before the later value change, which reaches only the item
    // under B.
    QCOMPARE(browser.calls, QStringList({"removed(C under A)", "removed(A)", "changed(C under B)"}));
    QCOMPARE(itemNames(browser.items(c)), QStringList{"C"});
}

void TstAbstractPropertyBrowser::removingASubTreeGoesDeepestAndLastFirst()
{
    QtGroupPropertyManager manager;
    const auto [a, b, c, d, e] = namedProperties<5>(manager, "ABCDE");
    a->addSubProperty(b);
    b->addSubProperty(c);
    b->addSubProperty(d);
    d->addSubProperty(e);

    RecordingBrowser browser;
    browser.addProperty(a);
    browser.calls.clear();
    browser.removeProperty(a);
    // E is the deepest item and D is B's last child, so the order is E, D, C, B, A.
    QCOMPARE(browser.calls, QStringList({"removed(E under D)", "removed(D under B)", "removed(C under B)",
                                         "removed(B under A)", "removed(A)"}));
    QVERIFY(browser.properties().isEmpty());
    QVERIFY(browser.topLevelItems().isEmpty());
    QVERIFY(browser.items(e).isEmpty());

    // Nothing of it is followed any more.
    browser.calls.clear();
    // With no item left for them, a tool tip change and a new sub-property record nothing.
    e->setToolTip(QStringLiteral("t"));
    b->addSubProperty(manager.addProperty(QStringLiteral("F")));
    QVERIFY(browser.calls.isEmpty());
}

void TstAbstractPropertyBrowser::removingASubPropertyKeepsWhatIsShownElsewhere()
{
    QtGroupPropertyManager manager;
    const auto [a, b, c, d] = namedProperties<4>(manager, "ABCD");
    a->addSubProperty(b);
    b->addSubProperty(c);
    b->addSubProperty(d);

    RecordingBrowser browser;
    browser.addProperty(a);
    // C now has two items: one under B and one at the top level.
    browser.addProperty(c);
    browser.calls.clear();

    // Only B's sub-tree under A goes: D before C, since it is last first, then B itself. C's
    // top-level item is untouched.
    a->removeSubProperty(b);
    QCOMPARE(browser.calls, QStringList({"removed(D under B)", "removed(C under B)", "removed(B under A)"}));

    // C is still shown at the top; B and D are not shown at all.
    browser.calls.clear();
    c->setToolTip(QStringLiteral("c"));
    d->setToolTip(QStringLiteral("d"));
    b->setToolTip(QStringLiteral("b"));
    // Only C still has an item, so only C's change is recorded.
    QCOMPARE(browser.calls, QStringList{"changed(C)"});
}

void TstAbstractPropertyBrowser::topLevelPositions_data()
{
    // `after` names the property passed as the position. The empty string has no entry in the
    // test's map, so it becomes null.
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("call");

    QTest::newRow("after the first") << "A" << QStringList({"A", "X", "B"}) << "inserted(X after A)";
    QTest::newRow("after the last") << "B" << QStringList({"A", "B", "X"}) << "inserted(X after B)";
    QTest::newRow("no after: first") << "" << QStringList({"X", "A", "B"}) << "inserted(X)";
    // U is a property that is never shown, so it has no top-level item to follow.
    QTest::newRow("an unshown after: first") << "U" << QStringList({"X", "A", "B"}) << "inserted(X)";
    // Shown only below A: the property is still shown, first.
    QTest::newRow("an after that is not top-level: first")
        << "C" << QStringList({"X", "A", "B"}) << "inserted(X)";
}

void TstAbstractPropertyBrowser::topLevelPositions()
{
    QFETCH(QString, after);
    QFETCH(QStringList, order);
    QFETCH(QString, call);

    QtGroupPropertyManager manager;
    const auto [a, b, c, u, x] = namedProperties<5>(manager, "ABCUX");
    a->addSubProperty(c);
    // `byName.value` returns nullptr for a name it does not hold, as with "".
    const QMap<QString, QtProperty *> byName{{"A", a}, {"B", b}, {"C", c}, {"U", u}};

    RecordingBrowser browser;
    browser.addProperty(a);
    browser.addProperty(b);
    browser.calls.clear();

    // X goes after the top-level item of `after` when there is one. Otherwise it goes first, and
    // the call then names no predecessor.
    QtBrowserItem *item = browser.insertProperty(x, byName.value(after));
    QVERIFY(item);
    QCOMPARE(item, browser.topLevelItem(x));
    QVERIFY(!item->parent());
    // The list of properties and the list of top-level items must agree in their order.
    QCOMPARE(propertyNames(browser.properties()), order);
    QCOMPARE(itemNames(browser.topLevelItems()), order);
    QCOMPARE(browser.calls, QStringList{call});
}

void TstAbstractPropertyBrowser::aDestroyedTopLevelPropertyLeaves()
{
    QtGroupPropertyManager manager;
    const auto [a, b, c] = namedProperties<3>(manager, "ABC");
    a->addSubProperty(b);

    RecordingBrowser browser;
    browser.addProperty(a);
    browser.addProperty(c);
    browser.calls.clear();

    // Deleting a shown property removes its items, with the sub-tree first.
    delete a;
    QCOMPARE(browser.calls, QStringList({"removed(B under A)", "removed(A)"}));
    QCOMPARE(propertyNames(browser.properties()), QStringList{"C"});

    // Clearing the manager empties the browser too.
    browser.calls.clear();
    // Clearing the manager destroys C as well, so its item goes.
    manager.clear();
    QCOMPARE(browser.calls, QStringList{"removed(C)"});
    QVERIFY(browser.properties().isEmpty());
    QVERIFY(browser.topLevelItems().isEmpty());
}

void TstAbstractPropertyBrowser::aRemovedCurrentItemIsNoLongerCurrent()
{
    QtGroupPropertyManager manager;
    const auto [a, b] = namedProperties<2>(manager, "AB");
    a->addSubProperty(b);

    RecordingBrowser browser;
    browser.addProperty(a);
    // Records the browser's signals as strings.
    SignalLog log{&browser};
    browser.setCurrentItem(browser.items(b).first());
    // Setting the same current item again emits nothing, so the log holds only one change to B.
    browser.setCurrentItem(browser.items(b).first());
    // Removing the current item's property resets the current item to null, and that reset is
    // signalled.
    a->removeSubProperty(b);
    QCOMPARE(browser.currentItem(), nullptr);
    QCOMPARE(log.entries(), QStringList({"currentItemChanged(B)", "currentItemChanged(null)"}));
}

void TstAbstractPropertyBrowser::teardownWithManagersItOwns()
{
    // Managers that are children of the browser die after its own destructor has run.
    auto *browser = new RecordingBrowser;
    // The browser is the manager's QObject parent, so the manager is deleted by the browser's
    // QObject destructor.
    auto *manager = new QtIntPropertyManager(browser);
    QtProperty *a = manager->addProperty(QStringLiteral("A"));
    a->addSubProperty(manager->addProperty(QStringLiteral("B")));
    browser->addProperty(a);
    QPointer<QtIntPropertyManager> guard(manager);
    delete browser;
    // The test passes only if the teardown does not crash and the manager has gone with the
    // browser.
    QVERIFY(guard.isNull());
}

void TstAbstractPropertyBrowser::insertionUndoneByAnEarlierHandler_data()
{
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("shown");
    // B is deleted before the browser hears of it, so nothing is recorded and A is shown alone.
    QTest::newRow("the sub-property deleted") << "delete" << QStringList() << "A";
    // Clearing the manager also destroys A, so A's removal is the only call and nothing is left
    // shown.
    QTest::newRow("the manager cleared") << "clear" << QStringList{"removed(A)"} << "";
    QTest::newRow("the sub-property taken out again") << "unlink" << QStringList() << "A";
}

// B, which has C below it, is put under the shown A; a handler connected before
// the browser follows the manager runs first and undoes the insertion. The
// browser, told of it afterwards, shows what the properties are.
void TstAbstractPropertyBrowser::insertionUndoneByAnEarlierHandler()
{
    QFETCH(QString, undo);
    QFETCH(QStringList, calls);
    QFETCH(QString, shown);
    QtGroupPropertyManager manager;
    const auto [a, b, c] = namedProperties<3>(manager, "ABC");
    b->addSubProperty(c);
    bool ran = false;
    // This lambda is connected before the browser exists. Qt calls receivers in connection order,
    // so it runs before the browser's own handler.
    connect(&manager, &QtAbstractPropertyManager::propertyInserted, this, [&](QtProperty *property) {
        // `std::exchange` returns the old flag and sets it, so only the first insertion of B is
        // undone.
        if (property != b || std::exchange(ran, true))
            return;
        if (undo == QLatin1String("delete"))
            delete b;
        else if (undo == QLatin1String("clear"))
            manager.clear();
        else
            a->removeSubProperty(b);
    });
    RecordingBrowser browser;
    browser.addProperty(a);
    browser.calls.clear();

    a->addSubProperty(b);
    QVERIFY(ran);
    QCOMPARE(browser.calls, calls);
    // "A" is the shape of a shown A with no children.
    QCOMPARE(shapeOf(browser.topLevelItems()), shown);
    QCOMPARE(shapeOf(browser.properties()), shown);
}

void TstAbstractPropertyBrowser::subPropertyAddedWhileTheBrowserWorks_data()
{
    QTest::addColumn<QString>("subs");    // A's sub-properties at first
    QTest::addColumn<QString>("trigger"); // what the test does with A shown (or shows A)
    QTest::addColumn<QString>("when");    // where the handler runs
    QTest::addColumn<QString>("after");   // C goes under A after this one, or first
    QTest::addColumn<QString>("shown");
    // C is added while A's own item is inserted, before any child exists, so C comes first.
    QTest::newRow("first one, while the parent's item is made") << "" << "show" << "item A" << "" << "A(C)";
    QTest::newRow("after the sibling whose item is made") << "BD" << "show" << "item B" << "B" << "A(B,C,D)";
    // D's item is not made yet when C is added after D, so C still ends up after D.
    QTest::newRow("after a sibling whose item is yet to come") << "BD" << "show" << "item B" << "D" << "A(B,D,C)";
    // This receiver is earlier than the browser, so C is added after B before the browser hears
    // that B was inserted.
    QTest::newRow("after the one an earlier receiver hears inserted")
        << "" << "add B" << "inserted B" << "B" << "A(B,C)";
    // This receiver is later than the browser, so C is added after B has left both A and its item.
    QTest::newRow("after the one a later receiver hears removed") << "B" << "remove B" << "removed B" << "B" << "A(C)";
}

// A handler adds C to A while the browser is busy with A's sub-tree: C is shown
// once, in its place.
void TstAbstractPropertyBrowser::subPropertyAddedWhileTheBrowserWorks()
{
    QFETCH(QString, subs);
    QFETCH(QString, trigger);
    QFETCH(QString, when);
    QFETCH(QString, after);
    QFETCH(QString, shown);
    QtGroupPropertyManager manager;
    const auto [a, b, c, d] = namedProperties<4>(manager, "ABCD");
    for (const QChar name : subs)
        a->addSubProperty(name == QLatin1Char('B') ? b : d);
    QtProperty *afterProperty = after.isEmpty() ? nullptr : after == QLatin1String("B") ? b : d;
    bool ran = false;
    const auto addC = [&] {
        if (!std::exchange(ran, true))
            a->insertSubProperty(c, afterProperty);
    };

    HookedBrowser browser;
    if (when == QLatin1String("inserted B")) {
        // Connected before the browser shows A, so this receiver comes earlier than the browser's.
        connect(&manager, &QtAbstractPropertyManager::propertyInserted, this, [&](QtProperty *property) {
            if (property == b)
                addC();
        });
    }
    // For the triggers other than "show", A is shown here, before the handler for removed B is
    // connected.
    if (trigger != QLatin1String("show"))
        browser.addProperty(a);
    if (when == QLatin1String("removed B")) {
        connect(&manager, &QtAbstractPropertyManager::propertyRemoved, this, [&](QtProperty *property) {
            if (property == b)
                addC();
        });
    }
    browser.onInserted = [&](QtBrowserItem *item) {
        // Matches "item " plus the name of the inserted item's property, for example "item B".
        if (when == QLatin1String("item ") + item->property()->propertyName())
            addC();
    };

    if (trigger == QLatin1String("show"))
        browser.addProperty(a);
    else if (trigger == QLatin1String("add B"))
        a->addSubProperty(b);
    else
        a->removeSubProperty(b);
    QVERIFY(ran);
    QCOMPARE(shapeOf(browser.properties()), shown);
    QCOMPARE(shapeOf(browser.topLevelItems()), shown);
    // Whatever the timing, C must get exactly one item.
    QCOMPARE(browser.items(c).size(), 1);
}

// C, the current item, goes with B; the handler of the current item's change
// clears the browser while B's removal is under way. B is still told of, under A.
void TstAbstractPropertyBrowser::browserClearedWhileASubTreeGoes()
{
    QtGroupPropertyManager manager;
    const auto [a, b, c] = namedProperties<3>(manager, "ABC");
    a->addSubProperty(b);
    b->addSubProperty(c);
    RecordingBrowser browser;
    browser.addProperty(a);
    // `value(0)` gives null if C had no item.
    browser.setCurrentItem(browser.items(c).value(0));
    // The current item turns null as C's item goes, and that clears the whole browser in the
    // middle of B's removal.
    connect(&browser, &QtAbstractPropertyBrowser::currentItemChanged, this, [&](QtBrowserItem *item) {
        if (!item)
            browser.clear();
    });
    browser.calls.clear();

    a->removeSubProperty(b);
    // C goes first, the clear then removes A, and B's own removal is reported last.
    QCOMPARE(browser.calls, QStringList({"removed(C under B)", "removed(A)", "removed(B under A)"}));
    QVERIFY(browser.topLevelItems().isEmpty());
    QVERIFY(browser.properties().isEmpty());
}

// Provides `main`, which creates the application and runs the slots. The moc include is needed
// because Q_OBJECT is used in this .cpp file.
QTEST_MAIN(TstAbstractPropertyBrowser)
#include "tst_abstractpropertybrowser.moc"
