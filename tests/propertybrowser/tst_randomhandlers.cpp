#include "browserkinds.h"
#include "connectwarningguard.h"
#include "gridtesting.h"
#include "keystrokes.h"
#include "propertytesting.h"

#include "propertybrowser/extended/qtbuttonpropertybrowser.h"
#include "propertybrowser/extended/qtgroupboxpropertybrowser.h"
#include "propertybrowser/extended/qtvarianteditorfactory.h"
#include "propertybrowser/extended/qtvariantproperty.h"
#include "propertybrowser/qteditorfactory.h"
#include "propertybrowser/qtgrouppropertymanager.h"
#include "propertybrowser/qtintpropertymanager.h"
#include "propertybrowser/qttreepropertybrowser.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

// A seeded random page: a browser of each kind, or all three on the same managers,
// showing variant properties of the compound types, integers with spin boxes and
// groups, with handlers on every public signal of the browsers and the managers.
// Each step either acts on the page as a caller may (adds, removes, clears,
// deletes, sets values and attributes, moves the current item, opens and closes
// editors, types into any editor with or without the focus, sends keys as a
// keyboard does (modifiers pressed and released on their own, shortcuts, Tab and
// Shift+Tab) to what has the focus and straight to any editor, moves the focus,
// clicks and presses keys in the tree, expands, hides, disables, binds factories
// anew, paints, runs the event loop) or arms a one-shot handler that does so inside
// the next emission of a signal. After each step: every property a browser shows
// lives, the items mirror the property trees, each property is deleted once, text
// typed into a spin box is committed when the focus leaves it, and the rows on
// screen are the properties listed. Throughout: no spin box holding typed text is
// hidden by a browser's own call, where its commit would run handlers inside Qt.
// Keys to the editor with the focus while no handler is armed are ordinary
// editing: they change only the edited property and the one Tab or Shift+Tab
// moves to, and what was typed is committed by Enter, Tab or Shift+Tab, neither
// before nor lost (EditingKeys).
//
// classicActions replays the seeds of the earlier actions as they were drawn, one
// browser at a time, so that the faults they reached stay reached; randomPage
// draws from every action.
//
// A failing seed prints its steps. QUILL_RANDOM_TRACE=1 prints them as they run
// (for a crash); QUILL_RANDOM_SEEDS=a-b replaces the seeds; QUILL_RANDOM_STEPS=n
// the number of steps; QUILL_RANDOM_SKIP=i,j,... leaves steps out (each step draws
// from its own generator, so the others stay as they were); QUILL_RANDOM_KINDS
// picks browsers by name (tree, button, group box, all).
class TstRandomHandlers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ConnectWarningGuard::install(); }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void classicActions_data();
    void classicActions();
    void randomPage_data();
    void randomPage();

private:
    void run(bool classic);
};

namespace {

// Deep enough to reach states that take a few hundred steps to build: a compound
// property's part shown at the top beside its parent, a clear nested in a clear.
constexpr int defaultSteps = 1000;
// Seeds that each reach a handler in the middle of a browser's or manager's own work,
// drawn from the earlier actions.
const int classicSeeds[] = {1, 2, 3, 4, 5, 6, 12, 17, 18, 126, 140, 156, 183, 198, 242, 273, 277,
                            571, 1351, 1472, 6019, 6141, 6186, 100197, 100716, 101075};
// Seeds drawn from every action; each fails on the browsers before editors
// committed first. Past the first ten, those a sweep found reaching a fault: an
// editor closed by Qt after its factory deleted it (6), opened while another
// stayed open (200018, 400353), hidden by a layout of another browser (200092)
// or left on a row out of sight (300626), a row removed by a handler while Qt
// went on with a key (300337), typed text a validator's fix-up unmarked
// (301789), a closed editor deleted inside its own signal (600062), an editor
// filed under a row's old place (700129), an expand button deleted as Qt gave it
// the focus (800073), tree rows read after a handler took the row above them
// away (1100344, 1130157). Then keys as a keyboard sends them, in the tree: Shift
// alone after digits took the focus off a spin box (11), as did Shift+Home (12);
// Tab from Width closed its editor and opened none on Height (35); Shift+Tab
// sent the focus into another browser's spin box (117, all). An editor deleted
// under its own code by an event loop a handler of its commit ran: a spin box
// handling Enter or a step (250, 9), and a combo box whose list Qt was making
// the active window (1017, all).
const int defaultSeeds[] = {1,      2,      3,      4,      5,      6,      7,      8,      9,       10,
                            11,     12,     35,     117,    250,    1017,   200018, 200092, 300337,  300626,
                            301789, 400353, 600062, 700129, 800073, 1100344, 1130157};

// All three browsers on the same managers, in one window.
constexpr int AllKinds = 3;
const char *kindText(int kind) { return kind == AllKinds ? "all" : kindName(kind); }

struct Driver;

// A factory that tells the driver which property each editor it makes edits.
template <class Factory, class Manager>
class Recording : public Factory
{
public:
    using Factory::createEditor;
    std::function<void(QWidget *, QtProperty *)> made;

protected:
    QWidget *createEditor(Manager *manager, QtProperty *property, QWidget *parent) override
    {
        QWidget *editor = Factory::createEditor(manager, property, parent);
        if (editor && made)
            made(editor, property);
        return editor;
    }
};
using SpinBoxes = Recording<QtSpinBoxFactory, QtIntPropertyManager>;
using VariantEditors = Recording<QtVariantEditorFactory, QtVariantPropertyManager>;

// A manager that tells the driver of every property it makes and deletes.
template <class Manager>
class Counted : public Manager
{
public:
    ~Counted() override { this->clear(); }

    std::function<void(QtProperty *)> born;

protected:
    // Told as it is made: a handler of its name may delete it before it is initialised.
    QtProperty *createProperty() override
    {
        QtProperty *property = Manager::createProperty();
        if (property && born)
            born(property);
        return property;
    }
};

// Connects to every signal an object declares beyond `base` and passes each
// emission on, with the property it names (its first argument), if any.
class SignalHub : public QObject
{
public:
    using Sink = std::function<void(int signal, QtProperty *property)>;

    SignalHub(QObject *object, const QMetaObject &base, Sink sink) : m_sink(std::move(sink))
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = base.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal || method.access() != QMetaMethod::Public)
                continue;
            QMetaObject::connect(object, i, this, QObject::staticMetaObject.methodCount() + names.size(),
                                 Qt::DirectConnection);
            names << QString::fromLatin1(method.name());
            namesProperty << (method.parameterTypes().value(0) == "QtProperty*");
        }
    }

    QStringList names;

    int qt_metacall(QMetaObject::Call call, int id, void **args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id >= 0 && call == QMetaObject::InvokeMetaMethod && id < names.size())
            m_sink(id, namesProperty.at(id) ? *static_cast<QtProperty **>(args[1]) : nullptr);
        return -1;
    }

private:
    QList<bool> namesProperty;
    Sink m_sink;
};

enum Act {
    AddTop, InsertTop, AddSub, InsertSub, RemoveTop, RemoveSub, ClearBrowser, ClearManager, DeleteProperty,
    ReAdd, SetValue, SetToolTip, SetCurrent, OpenEditor, Type, FocusAway, FocusClick, Expand, ClickExpand,
    Disable, ProcessEvents, Arm,
    // Drawn by randomPage only.
    TypeAnywhere, TreeKey, TreeClick, SetItemVisible, CloseEditor, MarkWithoutValue, SetAttribute,
    SetPropertyText, RebindFactory, ReplaceFactory, Paint, ProcessEventsInHandler, Keyboard, KeyboardAnywhere
};

using ActionFn = void (*)(Driver &, QRandomGenerator &);
struct ActionDef
{
    Act act;
    const char *name;
    int weight;
    bool inHandler; // may run inside a signal
    ActionFn run;
    bool classic; // among the earlier actions, which classicActions draws from
};

// A handler armed for the next emission of one signal of one hub.
struct Armed
{
    int hub;
    int signal;
    int action;
    quint32 seed;
    QString text;
};

// What the user typed into a spin box, to be committed when the focus leaves it.
struct Typed
{
    QPointer<QSpinBox> editor;
    int value = 0;
    bool committed = false;
};

const std::vector<ActionDef> &actions();
int pickAction(QRandomGenerator &rng, bool classic, bool inHandler);

QtAbstractPropertyBrowser *newBrowser(int kind, QWidget *parent)
{
    if (kind == Tree)
        return new QtTreePropertyBrowser(parent);
    if (kind == Button)
        return new QtButtonPropertyBrowser(parent);
    return new QtGroupBoxPropertyBrowser(parent);
}

struct Driver
{
    Driver(int kind, bool classic, bool trace) : kind(kind), classic(classic), trace(trace) {}

    // ---- the page ----
    void build()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        for (const int each : {Tree, Button, GroupBox}) {
            if (kind == each || kind == AllKinds)
                browsers << newBrowser(each, window.get());
        }
        browser = browsers.first();
        plain = new QLineEdit(window.get());
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers))
            layout->addWidget(b);
        layout->addWidget(plain);
        window->resize(500, kind == AllKinds ? 1200 : 700);

        variants = std::make_unique<Counted<QtVariantPropertyManager>>();
        ints = std::make_unique<Counted<QtIntPropertyManager>>();
        groups = std::make_unique<Counted<QtGroupPropertyManager>>();
        variantEditors = newFactory<VariantEditors>();
        spinBoxes = newFactory<SpinBoxes>();
        watch(variants.get());
        watch(ints.get());
        watch(groups.get());
        // Connected before the browsers' own connections.
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers))
            addHub(b, QWidget::staticMetaObject, browserName(b));
        addHub(variants.get(), QObject::staticMetaObject, QStringLiteral("variants"));
        addHub(ints.get(), QObject::staticMetaObject, QStringLiteral("ints"));
        addHub(groups.get(), QObject::staticMetaObject, QStringLiteral("groups"));
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers)) {
            b->setFactoryForManager(static_cast<QtVariantPropertyManager *>(variants.get()), variantEditors.get());
            b->setFactoryForManager(static_cast<QtIntPropertyManager *>(ints.get()), spinBoxes.get());
        }

        const int types[] = {QtVariantPropertyManager::groupTypeId(), QMetaType::QPoint, QMetaType::QFont,
                             QMetaType::Int, QMetaType::QRect, QMetaType::QSizePolicy, QMetaType::QColor};
        QtProperty *group = nullptr;
        for (const int type : types) {
            QtProperty *p = makeVariant(type);
            if (!group)
                group = p;
            else if (type == QMetaType::QPoint || type == QMetaType::Int)
                group->addSubProperty(p);
            else
                addToAll(p);
        }
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers))
            b->insertProperty(group, nullptr);
        QtProperty *i1 = makeInt();
        QtProperty *i2 = makeInt();
        i1->addSubProperty(i2);
        group->addSubProperty(makeInt());
        addToAll(i1);
        QtProperty *g = makeGroup();
        g->addSubProperty(makeVariant(QMetaType::QSize));
        g->addSubProperty(makeVariant(QMetaType::QLocale));
        addToAll(g);
        // Connected after the browsers'.
        addHub(variants.get(), QObject::staticMetaObject, QStringLiteral("variants(late)"));
        addHub(ints.get(), QObject::staticMetaObject, QStringLiteral("ints(late)"));
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers))
            addHub(b, QWidget::staticMetaObject, browserName(b) + QStringLiteral("(late)"));
        live = true;
    }
    void addToAll(QtProperty *p)
    {
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers))
            b->addProperty(p);
    }
    // "browser" with one browser; its kind with several.
    QString browserName(const QtAbstractPropertyBrowser *b) const
    {
        if (browsers.size() == 1)
            return QStringLiteral("browser");
        if (qobject_cast<const QtTreePropertyBrowser *>(b))
            return QStringLiteral("tree");
        return qobject_cast<const QtButtonPropertyBrowser *>(b) ? QStringLiteral("buttons")
                                                                : QStringLiteral("group boxes");
    }
    // " in <browser>" with several browsers.
    QString in(const QtAbstractPropertyBrowser *b) const
    {
        return browsers.size() == 1 ? QString() : QStringLiteral(" in ") + browserName(b);
    }
    // One of the browsers; nothing is drawn when there is one.
    QtAbstractPropertyBrowser *pickBrowser(QRandomGenerator &rng) const
    {
        return browsers.size() == 1 ? browsers.first() : browsers.at(int(rng.bounded(quint32(browsers.size()))));
    }
    QtTreePropertyBrowser *tree() const
    {
        for (QtAbstractPropertyBrowser *b : browsers) {
            if (auto *t = qobject_cast<QtTreePropertyBrowser *>(b))
                return t;
        }
        return nullptr;
    }

    void tearDown()
    {
        live = false;
        armed.clear();
        qDeleteAll(browsers);
        browsers.clear();
        browser = nullptr;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        variants.reset();
        ints.reset();
        groups.reset();
        spinBoxes.reset();
        variantEditors.reset();
    }

    template <class Manager>
    void watch(Counted<Manager> *manager)
    {
        manager->born = [this, manager](QtProperty *p) {
            const int id = ++lastId;
            idOf.insert(p, id);
            byId[id] = p;
            ownerOf.insert(p, manager);
            labels.insert(p, QStringLiteral("#%1").arg(id));
        };
        // First of all connections to the manager: from here on the driver does not
        // touch the property.
        QObject::connect(manager, &QtAbstractPropertyManager::propertyDestroyed, manager, [this](QtProperty *p) {
            const auto it = idOf.find(p);
            if (it == idOf.end()) {
                fail(QStringLiteral("%1 announced destroyed twice").arg(label(p)));
                return;
            }
            byId.erase(it.value());
            idOf.erase(it);
            ownerOf.remove(p);
            wholeOf.remove(p);
        });
    }

    template <class Factory>
    std::unique_ptr<Factory> newFactory()
    {
        auto factory = std::make_unique<Factory>();
        factory->made = [this](QWidget *editor, QtProperty *p) {
            editors.insert(editor, qMakePair(QPointer<QWidget>(editor), p));
            stale.remove(editor);
        };
        return factory;
    }

    void addHub(QObject *object, const QMetaObject &base, const QString &name)
    {
        const int index = int(hubs.size());
        hubs.push_back(std::make_unique<SignalHub>(object, base, [this, index](int signal, QtProperty *p) {
            onSignal(index, signal, p);
        }));
        hubNames << name;
    }

    // ---- the mirror ----
    // Made, not destroyed, and not being destroyed: a property leaves its manager's
    // list as its destruction starts, before the signals it sends.
    bool alive(const QtProperty *p) const
    {
        auto *property = const_cast<QtProperty *>(p);
        return p && idOf.contains(property) && ownerOf.value(property)->properties().contains(property);
    }
    // "name#id" while the property lives; the last one seen after.
    QString label(const QtProperty *p)
    {
        if (!p)
            return QStringLiteral("null");
        if (alive(p))
            labels.insert(const_cast<QtProperty *>(p),
                          QStringLiteral("%1#%2").arg(p->propertyName()).arg(idOf.value(const_cast<QtProperty *>(p))));
        return labels.value(const_cast<QtProperty *>(p), QStringLiteral("?"));
    }
    // The living properties, oldest first: the same order in every run.
    QList<QtProperty *> living() const
    {
        QList<QtProperty *> out;
        for (const auto &entry : byId) {
            if (alive(entry.second))
                out << entry.second;
        }
        return out;
    }
    template <class T>
    static T pick(const QList<T> &list, QRandomGenerator &rng)
    {
        return list.isEmpty() ? T() : list.at(int(rng.bounded(quint32(list.size()))));
    }
    static QList<QtBrowserItem *> allItems(const QtAbstractPropertyBrowser *b)
    {
        QList<QtBrowserItem *> out = b->topLevelItems();
        for (int i = 0; i < out.size(); ++i)
            out += out.at(i)->children();
        return out;
    }

    QtProperty *makeVariant(int type)
    {
        const QString name = QStringLiteral("v%1").arg(++made);
        say(QStringLiteral("make %1 (%2)").arg(name, QLatin1String(QMetaType::typeName(type))));
        const int first = lastId + 1;
        QtVariantProperty *p = variants->addProperty(type, name);
        // A handler may have deleted it while it was made.
        if (!alive(p))
            return nullptr;
        // Its parts are made with it (and what handlers made meanwhile, counted too).
        if (isCompound(p)) {
            for (auto it = byId.lower_bound(first); it != byId.end(); ++it) {
                if (it->second != p)
                    wholeOf.insert(it->second, p);
            }
        }
        if (type == QtVariantPropertyManager::enumTypeId())
            p->setAttribute(QStringLiteral("enumNames"), QStringList{"a", "b", "c"});
        return alive(p) ? p : nullptr;
    }
    QtProperty *makeInt()
    {
        say(QStringLiteral("make i%1").arg(made + 1));
        QtProperty *p = ints->addProperty(QStringLiteral("i%1").arg(++made));
        return alive(p) ? p : nullptr;
    }
    QtProperty *makeGroup()
    {
        say(QStringLiteral("make g%1").arg(made + 1));
        QtProperty *p = groups->addProperty(QStringLiteral("g%1").arg(++made));
        return alive(p) ? p : nullptr;
    }
    QtProperty *makeAny(QRandomGenerator &rng)
    {
        static const int types[] = {QMetaType::Int, QMetaType::Double, QMetaType::QString, QMetaType::Bool,
                                    QMetaType::QPoint, QMetaType::QSize, QMetaType::QRect, QMetaType::QFont,
                                    QMetaType::QColor, QMetaType::QLocale, QMetaType::QSizePolicy};
        const int roll = int(rng.bounded(20));
        if (roll < 5)
            return makeInt();
        if (roll < 7)
            return makeGroup();
        if (roll < 8)
            return makeVariant(QtVariantPropertyManager::enumTypeId());
        if (roll < 9)
            return makeVariant(QtVariantPropertyManager::groupTypeId());
        return makeVariant(types[rng.bounded(quint32(std::size(types)))]);
    }
    // Mostly one a browser shows, else any living one.
    QtProperty *shownOrAny(QRandomGenerator &rng)
    {
        if (rng.bounded(3) > 0) {
            QtBrowserItem *item = pick(allItems(pickBrowser(rng)), rng);
            if (item)
                return item->property();
        }
        return pick(living(), rng);
    }
    QtProperty *newOrExisting(QRandomGenerator &rng)
    {
        return rng.bounded(10) < 7 ? makeAny(rng) : pick(living(), rng);
    }

    // ---- the log ----
    void say(const QString &line)
    {
        const QString indented = QString(depth * 2, QLatin1Char(' ')) + line;
        log << indented;
        if (trace) {
            std::fprintf(stderr, "%s\n", qPrintable(indented));
            std::fflush(stderr);
        }
    }
    void fail(const QString &what)
    {
        say(QStringLiteral("!! ") + what);
        if (failure.isEmpty())
            failure = what;
    }

    // ---- handlers ----
    void onSignal(int hub, int signal, QtProperty *property)
    {
        if (!live)
            return;
        const SignalHub &source = *hubs.at(size_t(hub));
        if (typed.editor && !typed.committed && source.names.at(signal) == QLatin1String("valueChanged")
            && alive(property)) {
            if (ints->properties().contains(property) && ints->value(property) == typed.value)
                typed.committed = true;
            else if (variants->valueType(property) == QMetaType::Int
                     && variants->value(property).toInt() == typed.value)
                typed.committed = true;
        }
        if (depth >= 3)
            return;
        for (int i = 0; i < armed.size(); ++i) {
            if (armed.at(i).hub != hub || armed.at(i).signal != signal)
                continue;
            const Armed handler = armed.takeAt(i);
            say(QStringLiteral("in %1 %2(%3): %4")
                    .arg(hubNames.at(hub), source.names.at(signal), label(property), handler.text));
            QRandomGenerator rng(handler.seed);
            // What the handler does is the caller's own work again, not input.
            const int outerInput = std::exchange(inputDepth, 0);
            ++depth;
            actions().at(size_t(handler.action)).run(*this, rng);
            --depth;
            inputDepth = outerInput;
            return;
        }
    }

    // Input the driver sends as a user would (keys, clicks, the event loop): Qt's
    // own answers to it may hide a widget holding typed text, the browsers' calls
    // may not.
    template <class Send>
    void input(Send send)
    {
        ++inputDepth;
        send();
        --inputDepth;
    }

    void markStaleEditors()
    {
        const bool intsServed = spinBoxes->propertyManagers().contains(ints.get());
        const bool variantsServed = variantEditors->propertyManagers().contains(variants.get());
        if (intsServed && variantsServed)
            return;
        for (auto it = editors.cbegin(); it != editors.cend(); ++it) {
            const QtAbstractPropertyManager *owner = ownerOf.value(it->second);
            if ((owner == ints.get() && !intsServed) || (owner == variants.get() && !variantsServed))
                stale.insert(it.key());
        }
    }

    bool factoriesServe() const
    {
        return spinBoxes->propertyManagers().contains(ints.get())
               && variantEditors->propertyManagers().contains(variants.get());
    }

    // ---- editors and values ----
    // The property edited by the editor that is `w` or holds it, and that editor.
    QtProperty *editedThrough(QWidget *w, QWidget **editor = nullptr) const
    {
        for (; w; w = w->parentWidget()) {
            const auto it = editors.constFind(w);
            if (it == editors.cend() || it->first != w)
                continue;
            if (editor)
                *editor = w;
            return alive(it->second) ? it->second : nullptr;
        }
        return nullptr;
    }
    QtAbstractPropertyBrowser *browserOf(const QWidget *w) const
    {
        for (QtAbstractPropertyBrowser *b : browsers) {
            if (w && (b == w || b->isAncestorOf(w)))
                return b;
        }
        return nullptr;
    }
    // Whether the browser's factory for the property's manager is bound and
    // serves it: its editors commit to the property.
    bool servedIn(const QtAbstractPropertyBrowser *b, QtProperty *p) const
    {
        if (ownerOf.value(p) == ints.get())
            return !unbound.contains(qMakePair(b, true)) && spinBoxes->propertyManagers().contains(ints.get());
        if (ownerOf.value(p) == variants.get())
            return !unbound.contains(qMakePair(b, false))
                   && variantEditors->propertyManagers().contains(variants.get());
        return false;
    }
    bool hasSpinBox(const QtAbstractPropertyBrowser *b, QtProperty *p) const
    {
        return servedIn(b, p)
               && (ownerOf.value(p) == ints.get() || variants->propertyType(p) == QMetaType::Int);
    }
    QVariant valueOf(QtProperty *p) const
    {
        if (ownerOf.value(p) == ints.get())
            return ints->value(p);
        if (ownerOf.value(p) == variants.get())
            return variants->value(p);
        return QVariant();
    }
    QHash<QtProperty *, QVariant> values() const
    {
        QHash<QtProperty *, QVariant> out;
        for (QtProperty *p : living())
            out.insert(p, valueOf(p));
        return out;
    }
    // A variant whose value is made of its parts, wherever they are shown: a
    // part's change changes it, and may change another part (a locale's country
    // follows its language).
    bool isCompound(QtProperty *p) const
    {
        if (ownerOf.value(p) != variants.get())
            return false;
        static const int types[] = {QMetaType::QPoint, QMetaType::QPointF, QMetaType::QSize, QMetaType::QSizeF,
                                    QMetaType::QRect, QMetaType::QRectF, QMetaType::QFont, QMetaType::QColor,
                                    QMetaType::QLocale, QMetaType::QSizePolicy};
        const int type = variants->propertyType(p);
        return std::find(std::begin(types), std::end(types), type) != std::end(types)
               || type == QtVariantPropertyManager::flagTypeId();
    }
    // The property and what its change may change: the compound it is a part of,
    // and that one's parts.
    void addMayChange(QtProperty *p, QSet<QtProperty *> &out) const
    {
        out.insert(p);
        QtProperty *whole = wholeOf.value(p);
        if (!whole || out.contains(whole))
            return;
        out.insert(whole);
        for (auto it = wholeOf.cbegin(); it != wholeOf.cend(); ++it) {
            if (it.value() == whole)
                out.insert(it.key());
        }
        addMayChange(whole, out);
    }
    // The item of a tree row, by its place: the rows mirror the items (checked
    // after every step).
    static QtBrowserItem *itemOfRow(const QtTreePropertyBrowser *t, QTreeWidgetItem *row)
    {
        QList<int> path;
        for (; row; row = row->parent()) {
            QTreeWidgetItem *parent = row->parent();
            path.prepend(parent ? parent->indexOfChild(row) : row->treeWidget()->indexOfTopLevelItem(row));
        }
        QList<QtBrowserItem *> level = t->topLevelItems();
        QtBrowserItem *item = nullptr;
        for (const int i : qAsConst(path)) {
            if (i < 0 || i >= level.size())
                return nullptr;
            item = level.at(i);
            level = item->children();
        }
        return item;
    }

    // ---- the checks ----
    // The names of the item tree, "a(b,c),d", reading only living properties.
    QString itemTree(const QList<QtBrowserItem *> &items)
    {
        QStringList parts;
        for (QtBrowserItem *item : items) {
            if (!alive(item->property())) {
                fail(QStringLiteral("an item shows a deleted property"));
                return QString();
            }
            QString part = label(item->property());
            if (!item->children().isEmpty())
                part += QLatin1Char('(') + itemTree(item->children()) + QLatin1Char(')');
            parts << part;
        }
        return parts.join(QLatin1Char(','));
    }
    QString propertyTree(const QList<QtProperty *> &properties, int level = 0)
    {
        QStringList parts;
        for (QtProperty *p : properties) {
            if (!alive(p)) {
                fail(QStringLiteral("a sub-property list holds a deleted property"));
                return QString();
            }
            QString part = label(p);
            if (!p->subProperties().isEmpty() && level < 20)
                part += QLatin1Char('(') + propertyTree(p->subProperties(), level + 1) + QLatin1Char(')');
            parts << part;
        }
        return parts.join(QLatin1Char(','));
    }
    static QString treeRows(const QTreeWidgetItem *row)
    {
        QStringList parts;
        for (int i = 0; i < row->childCount(); ++i) {
            QString part = row->child(i)->text(0);
            if (row->child(i)->childCount() > 0)
                part += QLatin1Char('(') + treeRows(row->child(i)) + QLatin1Char(')');
            parts << part;
        }
        return parts.join(QLatin1Char(','));
    }
    // The property names shown, top-level rows only for the grids.
    static QStringList shownNames(const QtAbstractPropertyBrowser *b) { return gridRowNames(b->layout()); }
    QString namesTree(const QList<QtBrowserItem *> &items) const
    {
        QStringList parts;
        for (QtBrowserItem *item : items) {
            QString part = item->property()->propertyName();
            if (!item->children().isEmpty())
                part += QLatin1Char('(') + namesTree(item->children()) + QLatin1Char(')');
            parts << part;
        }
        return parts.join(QLatin1Char(','));
    }

    void check(bool rows)
    {
        for (const auto &[name, manager] :
             {std::pair<const char *, QtAbstractPropertyManager *>{"variants", variants.get()},
              {"ints", ints.get()},
              {"groups", groups.get()}}) {
            QSet<QtProperty *> mine;
            for (auto it = ownerOf.cbegin(); it != ownerOf.cend(); ++it) {
                if (it.value() == manager)
                    mine.insert(it.key());
            }
            if (manager->properties() != mine)
                fail(QStringLiteral("the %1 manager lists %2 properties, %3 live").arg(QLatin1String(name))
                         .arg(manager->properties().size()).arg(mine.size()));
        }
        for (QtAbstractPropertyBrowser *b : qAsConst(browsers)) {
            if (!failure.isEmpty())
                return;
            checkBrowser(b, rows);
        }
    }

    void checkBrowser(QtAbstractPropertyBrowser *b, bool rows)
    {
        const QString name = browserName(b);
        const QList<QtProperty *> listed = b->properties();
        for (QtProperty *p : listed) {
            if (!alive(p)) {
                fail(QStringLiteral("%1: lists a deleted property").arg(name));
                return;
            }
        }
        const QString items = itemTree(b->topLevelItems());
        if (!failure.isEmpty())
            return;
        const QString properties = propertyTree(listed);
        if (items != properties)
            fail(QStringLiteral("%1: items %2, properties %3").arg(name, items, properties));
        if (!rows || !failure.isEmpty())
            return;
        if (auto *t = qobject_cast<QtTreePropertyBrowser *>(b)) {
            const QString shown = treeRows(t->findChild<QTreeWidget *>()->invisibleRootItem());
            const QString names = namesTree(b->topLevelItems());
            if (shown != names)
                fail(QStringLiteral("%1: rows %2, items %3").arg(name, shown, names));
        } else {
            // A grid's row is read up to the first space of its name.
            QStringList names;
            for (const QString &each : propertyNames(listed))
                names << each.section(QLatin1Char(' '), 0, 0);
            // A row that lost its last child inside the event loop gets its name
            // back at the loop's next turn.
            if (shownNames(b) != names)
                input([] { QCoreApplication::processEvents(); });
            if (shownNames(b) != names)
                fail(QStringLiteral("%1: rows %2, properties %3")
                         .arg(name, shownNames(b).join(QLatin1Char(',')), names.join(QLatin1Char(','))));
        }
    }

    // A spin box that had the focus with typed text in it, and has lost it, has
    // committed the text unless its property went meanwhile.
    void checkTypedCommitted(bool editorHadFocus)
    {
        if (!typed.editor || !editorHadFocus || typed.editor->hasFocus())
            return;
        // An editor whose factory was unbound from its manager commits to nobody.
        if (!factoriesServe()) {
            typed = Typed();
            return;
        }
        // A value set meanwhile replaced what was typed: nothing is left to commit.
        if (typed.editor->cleanText() != QString::number(typed.value)) {
            typed = Typed();
            return;
        }
        if (!typed.committed && typed.editor->isVisible())
            fail(QStringLiteral("typed %1 not committed as the focus left").arg(typed.value));
        typed = Typed();
    }

    int kind;
    bool classic;
    bool trace;
    bool live = false;
    int depth = 0;
    int inputDepth = 0;
    int made = 0;
    int lastId = 0;
    QStringList log;
    QString failure;
    std::unique_ptr<QWidget> window;
    QList<QtAbstractPropertyBrowser *> browsers;
    // The first of them.
    QtAbstractPropertyBrowser *browser = nullptr;
    QLineEdit *plain = nullptr;
    std::unique_ptr<Counted<QtVariantPropertyManager>> variants;
    std::unique_ptr<Counted<QtIntPropertyManager>> ints;
    std::unique_ptr<Counted<QtGroupPropertyManager>> groups;
    std::unique_ptr<VariantEditors> variantEditors;
    std::unique_ptr<SpinBoxes> spinBoxes;
    // The property each editor edits, by the editor's widget.
    QHash<const QWidget *, QPair<QPointer<QWidget>, QtProperty *>> editors;
    // Editors that lived while their factory served no manager of theirs: it
    // kept them, but they no longer show their property's value, and typing the
    // value one shows commits nothing (the factory pushes nothing into the
    // editors it kept when it serves the manager again).
    QSet<const QWidget *> stale;
    // The compound each part was made with.
    QHash<QtProperty *, QtProperty *> wholeOf;
    // The browsers whose factory of the ints (true) or of the variants is unbound.
    QSet<QPair<const QtAbstractPropertyBrowser *, bool>> unbound;
    std::vector<std::unique_ptr<SignalHub>> hubs;
    QStringList hubNames;
    QList<Armed> armed;
    QHash<QtProperty *, int> idOf;
    std::map<int, QtProperty *> byId;
    QHash<QtProperty *, QtAbstractPropertyManager *> ownerOf;
    QHash<QtProperty *, QString> labels;
    // The last property taken from the browser or from a parent, and that parent.
    int removedId = 0;
    int removedFromId = 0;
    Typed typed;
};

// Fails the run when a spin box holding typed text is hidden while a browser's own
// call is under way: it would commit there, inside Qt's hide, and run handlers
// while Qt goes on with widgets they may delete. Qt's own answers to the input the
// driver sends do not count. A spin box's text counts as typed while its line
// edit is marked modified, which a browser clears as it has it commit first.
class HiddenWhileTyped : public QObject
{
public:
    explicit HiddenWhileTyped(Driver &d) : m_d(d) { QCoreApplication::instance()->installEventFilter(this); }
    ~HiddenWhileTyped() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Hide || !m_d.live || m_d.inputDepth > 0)
            return false;
        auto *spin = qobject_cast<QAbstractSpinBox *>(watched);
        const QLineEdit *edit = spin ? spin->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (edit && edit->isModified() && spin->window() == m_d.window.get())
            m_d.fail(QStringLiteral("a spin box holding typed text '%1' was hidden by a browser").arg(spin->text()));
        return false;
    }

private:
    Driver &m_d;
};

// Where a key goes: to an open popup (a combo box's list) while there is one,
// else to the widget with the focus.
QWidget *keyReceiver()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

// Keys sent to the editor with the focus while no handler is armed are ordinary
// editing, as in Qt's forms and item views: they change the edited property and
// the one Tab or Shift+Tab moves to (with the compounds they are parts of), and
// no other. A spin box keeps the focus through modifiers and shortcuts, which
// act inside it; it commits nothing before Enter, Tab or Shift+Tab, and then
// what was typed; Escape reverts (the tree closes the editor, a grid's spin box
// keeps the text). In the tree, Tab and Shift+Tab from a spin box move to the
// next or previous enabled row and open its editor there, or leave the focus on
// the view when the row has none; the focus stays in the tree.
class EditingKeys
{
public:
    explicit EditingKeys(Driver &d) : m_d(d)
    {
        QWidget *focus = keyReceiver();
        m_on = d.depth == 0 && d.armed.isEmpty() && d.failure.isEmpty() && focus && d.editedThrough(focus)
               && QApplication::activeWindow() == d.window.get() && !QApplication::activePopupWidget();
        if (!m_on)
            return;
        d.window->installEventFilter(&m_deactivation);
        m_before = d.values();
        begin(focus);
    }
    ~EditingKeys() { m_d.window->removeEventFilter(&m_deactivation); }

    void before(const KeyStroke &s)
    {
        m_tree = nullptr;
        m_neighbour = nullptr;
        if (!on() || !s.moves())
            return;
        QWidget *focus = keyReceiver();
        QWidget *editor = nullptr;
        QtProperty *p = m_d.editedThrough(focus, &editor);
        auto *tree = qobject_cast<QtTreePropertyBrowser *>(m_d.browserOf(editor));
        if (!tree || focus != editor || !qobject_cast<QAbstractSpinBox *>(editor))
            return;
        QTreeWidget *view = tree->findChild<QTreeWidget *>();
        QTreeWidgetItem *row = view->currentItem();
        const QtBrowserItem *item = row ? Driver::itemOfRow(tree, row) : nullptr;
        if (!item || item->property() != p)
            return;
        QTreeWidgetItem *to = row;
        for (QTreeWidgetItem *r = next(view, row, s); r && to == row; r = next(view, r, s)) {
            if (r->flags() & Qt::ItemIsEnabled)
                to = r;
        }
        const QtBrowserItem *toItem = Driver::itemOfRow(tree, to);
        if (!toItem)
            return;
        m_tree = tree;
        m_neighbour = toItem->property();
        // At either end Qt opens the row's own editor again.
        m_edge = to == row;
        m_neighbourSpinBox = (to->flags() & Qt::ItemIsEnabled) && m_d.hasSpinBox(tree, m_neighbour);
    }

    void sent(const KeyStroke &s, const KeyEventOf &e)
    {
        if (on() && m_segment.model && s.types())
            m_segment.model->send(e);
    }

    void after(const KeyStroke &s)
    {
        if (!on())
            return;
        const QPointer<QAbstractSpinBox> spin = m_segment.spin;
        if (m_segment.strict && s.types()) {
            checkTyping(s.name());
            return;
        }
        if (m_segment.strict && s.commits()) {
            if (s.stroke == Stroke::Enter && qobject_cast<QtTreePropertyBrowser *>(m_d.browserOf(spin))
                && !QTest::qWaitFor([&] { return !spin || !spin->hasFocus(); }))
                return fail(QStringLiteral("Enter left the editor of %1 open").arg(m_d.label(m_segment.property)));
            if (m_segment.model) {
                const int typed = m_segment.model->committed();
                const QVariant now = m_d.valueOf(m_segment.property);
                if (now.toInt() != typed)
                    return fail(QStringLiteral("%1 left %2 at %3, typed %4")
                                    .arg(s.name(), m_d.label(m_segment.property), now.toString())
                                    .arg(typed));
            }
        }
        if (m_segment.strict && s.stroke == Stroke::Escape) {
            const QVariant now = m_d.valueOf(m_segment.property);
            if (now != m_segment.start)
                return fail(QStringLiteral("Escape committed %1 to %2")
                                .arg(now.toString(), m_d.label(m_segment.property)));
            if (spin && keyReceiver() == spin && m_segment.model && spin->text() != m_segment.model->text())
                return fail(QStringLiteral("Escape left '%1' in the spin box of %2, typed '%3'")
                                .arg(spin->text(), m_d.label(m_segment.property), m_segment.model->text()));
        }
        if (s.moves())
            moved(s);
        else if (!s.types())
            m_segment = Segment();
    }

    // Text typed and not committed stays; nothing else changed.
    void end()
    {
        if (!on())
            return;
        if (m_segment.strict)
            checkTyping(QStringLiteral("the last key"));
        for (auto it = m_before.cbegin(); it != m_before.cend() && on(); ++it) {
            QtProperty *p = it.key();
            if (!m_d.alive(p) || m_may.contains(p))
                continue;
            const QVariant now = m_d.valueOf(p);
            if (now != it.value())
                fail(QStringLiteral("the keys changed %1 from %2 to %3, edited: %4")
                         .arg(m_d.label(p), it.value().toString(), now.toString(), edited()));
        }
    }

private:
    // The keys one editor takes. Strict: a spin box that takes them itself, its
    // text waiting for a commit; model: one whose text and value Qt's spin box
    // computes.
    struct Segment
    {
        QtProperty *property = nullptr;
        QPointer<QAbstractSpinBox> spin;
        bool strict = false;
        QVariant start;
        std::unique_ptr<SpinBoxModel> model;
    };

    // A window that takes the activation (a closed popup's, late) takes the
    // focus and has a spin box commit: that is no longer keys alone.
    bool on()
    {
        if (m_on && m_deactivation.seen) {
            m_on = false;
            m_d.say(QStringLiteral("another window took the activation: the keys go unchecked"));
        }
        return m_on && m_d.failure.isEmpty();
    }
    void fail(const QString &what) { m_d.fail(what); }

    static QTreeWidgetItem *next(QTreeWidget *view, QTreeWidgetItem *row, const KeyStroke &s)
    {
        return s.stroke == Stroke::Tab ? view->itemBelow(row) : view->itemAbove(row);
    }

    QString edited() const
    {
        QStringList names;
        for (QtProperty *p : m_edited)
            names << m_d.label(p);
        return names.join(QStringLiteral(", "));
    }

    void begin(QWidget *focus)
    {
        m_segment = Segment();
        QWidget *editor = nullptr;
        QtProperty *p = m_d.editedThrough(focus, &editor);
        if (!p)
            return;
        m_edited << p;
        m_d.addMayChange(p, m_may);
        m_segment.property = p;
        m_segment.start = m_d.valueOf(p);
        auto *spin = qobject_cast<QAbstractSpinBox *>(focus);
        const QtAbstractPropertyBrowser *b = m_d.browserOf(editor);
        if (!spin || focus != editor || spin->isReadOnly() || spin->keyboardTracking() || spin->signalsBlocked()
            || !b || !m_d.servedIn(b, p) || m_d.stale.contains(editor))
            return;
        m_segment.spin = spin;
        m_segment.strict = true;
        if (spin->metaObject() == &QSpinBox::staticMetaObject)
            m_segment.model = std::make_unique<SpinBoxModel>(static_cast<QSpinBox *>(spin));
    }

    void checkTyping(const QString &key)
    {
        QAbstractSpinBox *spin = m_segment.spin;
        const QString property = m_d.label(m_segment.property);
        QWidget *focus = keyReceiver();
        if (!spin || focus != spin)
            return fail(QStringLiteral("%1 took the focus off the spin box of %2 (to %3)")
                            .arg(key, property, focus ? QLatin1String(focus->metaObject()->className())
                                                      : QStringLiteral("nothing")));
        const QVariant now = m_d.valueOf(m_segment.property);
        if (now != m_segment.start)
            return fail(QStringLiteral("%1 committed %2 to %3 before Enter, Tab or Shift+Tab")
                            .arg(key, now.toString(), property));
        if (m_segment.model && spin->text() != m_segment.model->text())
            fail(QStringLiteral("after %1 the spin box of %2 shows '%3', typed '%4'")
                     .arg(key, property, spin->text(), m_segment.model->text()));
    }

    void moved(const KeyStroke &s)
    {
        QWidget *focus = keyReceiver();
        if (m_tree) {
            const QWidget *view = m_tree->findChild<QTreeWidget *>();
            const QString from = m_d.label(m_segment.property);
            const QString to = focus ? QLatin1String(focus->metaObject()->className()) : QStringLiteral("nothing");
            if (!focus || (focus != view && !view->isAncestorOf(focus)))
                return fail(QStringLiteral("%1 from %2 took the focus out of the tree (to %3)")
                                .arg(s.name(), from, to));
            QtProperty *now = m_d.editedThrough(focus);
            if (now != m_neighbour && (now || (m_neighbourSpinBox && !m_edge)))
                return fail(QStringLiteral("%1 from %2 left the focus on %3%4, not in the editor of %5")
                                .arg(s.name(), from, to, now ? QStringLiteral(" of ") + m_d.label(now) : QString(),
                                     m_d.label(m_neighbour)));
            m_d.addMayChange(m_neighbour, m_may);
        }
        begin(focus);
    }

    struct Deactivation : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            seen = seen || event->type() == QEvent::WindowDeactivate;
            return false;
        }
        bool seen = false;
    };

    Driver &m_d;
    bool m_on = false;
    Deactivation m_deactivation;
    QHash<QtProperty *, QVariant> m_before;
    // What the keys may change, and the properties edited.
    QSet<QtProperty *> m_may;
    QList<QtProperty *> m_edited;
    Segment m_segment;
    // Where Tab or Shift+Tab goes in the tree.
    QtTreePropertyBrowser *m_tree = nullptr;
    QtProperty *m_neighbour = nullptr;
    bool m_edge = false;
    bool m_neighbourSpinBox = false;
};

// ---- the actions ----

// Types the text key by key, while the widget lives: a handler of what one key
// did may delete it.
void typeKeys(const QPointer<QWidget> &widget, const QString &text)
{
    for (const QChar c : text) {
        if (!widget)
            return;
        QTest::keyClicks(widget, QString(c));
    }
}

void addTop(Driver &d, QRandomGenerator &rng)
{
    const bool fresh = rng.bounded(10) < 7;
    QtProperty *p = fresh ? d.makeAny(rng) : d.pick(d.living(), rng);
    if (!d.alive(p))
        return d.say(QStringLiteral("addTop: nothing"));
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    d.say(QStringLiteral("addTop %1%2").arg(d.label(p), d.in(b)));
    b->addProperty(p);
}

void insertTop(Driver &d, QRandomGenerator &rng)
{
    QtProperty *p = d.newOrExisting(rng);
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    QtProperty *after = rng.bounded(4) == 0 ? nullptr : d.pick(b->properties(), rng);
    if (!d.alive(p) || (after && !d.alive(after)))
        return d.say(QStringLiteral("insertTop: nothing"));
    d.say(QStringLiteral("insertTop %1 after %2%3").arg(d.label(p), d.label(after), d.in(b)));
    b->insertProperty(p, after);
}

void addSub(Driver &d, QRandomGenerator &rng)
{
    QtProperty *parent = d.shownOrAny(rng);
    QtProperty *child = d.newOrExisting(rng);
    if (!d.alive(parent) || !d.alive(child))
        return d.say(QStringLiteral("addSub: nothing"));
    d.say(QStringLiteral("addSub %1 to %2").arg(d.label(child), d.label(parent)));
    parent->addSubProperty(child);
}

void insertSub(Driver &d, QRandomGenerator &rng)
{
    QtProperty *parent = d.shownOrAny(rng);
    QtProperty *child = d.newOrExisting(rng);
    if (!d.alive(parent) || !d.alive(child))
        return d.say(QStringLiteral("insertSub: nothing"));
    QtProperty *after = rng.bounded(3) == 0 ? nullptr : d.pick(parent->subProperties(), rng);
    d.say(QStringLiteral("insertSub %1 to %2 after %3").arg(d.label(child), d.label(parent), d.label(after)));
    parent->insertSubProperty(child, after);
}

void removeTop(Driver &d, QRandomGenerator &rng)
{
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    QtProperty *p = d.pick(b->properties(), rng);
    if (!d.alive(p))
        return d.say(QStringLiteral("removeTop: nothing"));
    d.say(QStringLiteral("removeTop %1%2").arg(d.label(p), d.in(b)));
    d.removedId = d.idOf.value(p);
    d.removedFromId = 0;
    b->removeProperty(p);
}

void removeSub(Driver &d, QRandomGenerator &rng)
{
    QList<QtProperty *> parents;
    for (QtProperty *p : d.living()) {
        if (!p->subProperties().isEmpty())
            parents << p;
    }
    QtProperty *parent = d.pick(parents, rng);
    QtProperty *child = parent ? d.pick(parent->subProperties(), rng) : nullptr;
    if (!d.alive(parent) || !d.alive(child))
        return d.say(QStringLiteral("removeSub: nothing"));
    d.say(QStringLiteral("removeSub %1 from %2").arg(d.label(child), d.label(parent)));
    d.removedId = d.idOf.value(child);
    d.removedFromId = d.idOf.value(parent);
    parent->removeSubProperty(child);
}

void clearBrowser(Driver &d, QRandomGenerator &rng)
{
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    d.say(QStringLiteral("clearBrowser%1").arg(d.in(b)));
    b->clear();
}

void clearManager(Driver &d, QRandomGenerator &rng)
{
    switch (rng.bounded(3)) {
    case 0:
        d.say(QStringLiteral("clear variants"));
        d.variants->clear();
        break;
    case 1:
        d.say(QStringLiteral("clear ints"));
        d.ints->clear();
        break;
    default:
        d.say(QStringLiteral("clear groups"));
        d.groups->clear();
    }
}

void deleteProperty(Driver &d, QRandomGenerator &rng)
{
    // Mostly one the browser shows, or a part of it.
    QtProperty *p = d.shownOrAny(rng);
    if (!d.alive(p))
        return d.say(QStringLiteral("delete: nothing"));
    d.say(QStringLiteral("delete %1").arg(d.label(p)));
    delete p;
}

void reAdd(Driver &d, QRandomGenerator &rng)
{
    const auto p = d.byId.find(d.removedId);
    if (p == d.byId.end() || !d.alive(p->second))
        return d.say(QStringLiteral("reAdd: nothing"));
    const auto parent = d.byId.find(d.removedFromId);
    if (parent != d.byId.end() && d.alive(parent->second)) {
        d.say(QStringLiteral("reAdd %1 to %2").arg(d.label(p->second), d.label(parent->second)));
        parent->second->addSubProperty(p->second);
    } else {
        QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
        d.say(QStringLiteral("reAdd %1 top%2").arg(d.label(p->second), d.in(b)));
        b->addProperty(p->second);
    }
}

QVariant randomValue(int type, QRandomGenerator &rng)
{
    const int n = int(rng.bounded(100));
    switch (type) {
    case QMetaType::Int:
        return n;
    case QMetaType::Double:
        return n / 4.0;
    case QMetaType::Bool:
        return n % 2 == 0;
    case QMetaType::QString:
        return QStringLiteral("s%1").arg(n);
    case QMetaType::QPoint:
        return QPoint(n, n / 2);
    case QMetaType::QSize:
        return QSize(n, n + 1);
    case QMetaType::QRect:
        return QRect(n, 1, n + 2, 3);
    case QMetaType::QFont:
        return QFont(QStringLiteral("DejaVu Sans"), 6 + n % 10, -1, n % 2 == 0);
    case QMetaType::QColor:
        return QColor(n, 255 - n, 2 * n);
    case QMetaType::QLocale:
        return n % 2 ? QLocale(QLocale::German, QLocale::Austria) : QLocale(QLocale::Russian, QLocale::Russia);
    case QMetaType::QSizePolicy:
        return QSizePolicy(n % 2 ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Preferred);
    default:
        return n % 3; // an enumeration
    }
}

void setValue(Driver &d, QRandomGenerator &rng)
{
    QtProperty *p = d.shownOrAny(rng);
    if (!d.alive(p))
        return d.say(QStringLiteral("setValue: nothing"));
    if (d.ints->properties().contains(p)) {
        const int value = int(rng.bounded(100));
        d.say(QStringLiteral("setValue %1 = %2").arg(d.label(p)).arg(value));
        d.ints->setValue(p, value);
    } else if (d.variants->properties().contains(p)) {
        const QVariant value = randomValue(d.variants->propertyType(p), rng);
        d.say(QStringLiteral("setValue %1 = %2").arg(d.label(p), value.toString()));
        d.variants->setValue(p, value);
    } else {
        d.say(QStringLiteral("setValue %1: a group").arg(d.label(p)));
    }
}

void setToolTip(Driver &d, QRandomGenerator &rng)
{
    QtProperty *p = d.pick(d.living(), rng);
    if (!d.alive(p))
        return d.say(QStringLiteral("setToolTip: nothing"));
    d.say(QStringLiteral("setToolTip %1").arg(d.label(p)));
    p->setToolTip(QStringLiteral("tip %1").arg(rng.bounded(100)));
}

void setCurrent(Driver &d, QRandomGenerator &rng)
{
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    QtBrowserItem *item = rng.bounded(5) == 0 ? nullptr : d.pick(d.allItems(b), rng);
    d.say(QStringLiteral("setCurrent %1%2").arg(item ? d.label(item->property()) : QStringLiteral("null"), d.in(b)));
    b->setCurrentItem(item);
}

// Widgets of the grids' rows that take the focus: the editors and their parts,
// not the expand buttons nor the editors' dialog buttons.
QList<QWidget *> focusableEditors(const QtAbstractPropertyBrowser *b)
{
    QList<QWidget *> out;
    for (QWidget *w : b->findChildren<QWidget *>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisible() || qobject_cast<QToolButton *>(w) || w->focusProxy())
            continue;
        out << w;
    }
    return out;
}

void openEditor(Driver &d, QRandomGenerator &rng)
{
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(b)) {
        QtBrowserItem *item = d.pick(d.allItems(b), rng);
        if (!item)
            return d.say(QStringLiteral("openEditor: nothing"));
        d.say(QStringLiteral("openEditor %1").arg(d.label(item->property())));
        tree->editItem(item);
        return;
    }
    QWidget *editor = d.pick(focusableEditors(b), rng);
    if (!editor)
        return d.say(QStringLiteral("openEditor: nothing"));
    d.say(QStringLiteral("focus editor %1 '%2'").arg(QLatin1String(editor->metaObject()->className()),
                                                      editor->property("text").toString()));
    d.input([&] { editor->setFocus(); });
}

void type(Driver &d, QRandomGenerator &rng)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != d.window.get())
        return d.say(QStringLiteral("type: no focus"));
    auto *spin = qobject_cast<QSpinBox *>(focus);
    if (!spin && focus->parentWidget())
        spin = qobject_cast<QSpinBox *>(focus->parentWidget());
    int value = int(rng.bounded(1, 100));
    if (spin) {
        if (value == spin->value())
            value = value == 99 ? 1 : value + 1;
        value = qBound(spin->minimum(), value, spin->maximum());
    }
    d.say(QStringLiteral("type %1 into %2").arg(value).arg(QLatin1String(focus->metaObject()->className())));
    // A range of one value leaves nothing to change, and so nothing to commit;
    // nor does an editor whose factory was unbound.
    if (spin) {
        spin->selectAll();
        d.typed = Typed{spin, value, value == spin->value() || !d.factoriesServe()};
    }
    const QPointer<QWidget> typing = focus;
    d.input([&] { typeKeys(typing, QString::number(value)); });
}

void focusAway(Driver &d, QRandomGenerator &)
{
    d.say(QStringLiteral("focus away (setFocus)"));
    const bool had = d.typed.editor && d.typed.editor->hasFocus();
    d.input([&] { d.plain->setFocus(); });
    if (d.depth == 0)
        d.checkTypedCommitted(had);
}

void focusClick(Driver &d, QRandomGenerator &)
{
    d.say(QStringLiteral("focus away (click)"));
    const bool had = d.typed.editor && d.typed.editor->hasFocus();
    d.input([&] { QTest::mouseClick(d.plain, Qt::LeftButton); });
    if (d.depth == 0)
        d.checkTypedCommitted(had);
}

void expand(Driver &d, QRandomGenerator &rng)
{
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    QtBrowserItem *item = d.pick(d.allItems(b), rng);
    const bool open = rng.bounded(3) > 0;
    if (!item)
        return d.say(QStringLiteral("expand: nothing"));
    d.say(QStringLiteral("%1 %2%3").arg(open ? "expand" : "collapse", d.label(item->property()), d.in(b)));
    if (auto *tree = qobject_cast<QtTreePropertyBrowser *>(b))
        tree->setExpanded(item, open);
    else if (auto *buttons = qobject_cast<QtButtonPropertyBrowser *>(b))
        buttons->setExpanded(item, open);
}

void clickExpand(Driver &d, QRandomGenerator &rng)
{
    QList<QToolButton *> buttons;
    for (const QtAbstractPropertyBrowser *browser : qAsConst(d.browsers)) {
        for (QToolButton *b : browser->findChildren<QToolButton *>()) {
            if (b->isCheckable() && b->arrowType() != Qt::NoArrow && b->isVisible())
                buttons << b;
        }
    }
    QToolButton *button = d.pick(buttons, rng);
    if (!button)
        return d.say(QStringLiteral("click expand: nothing"));
    d.say(QStringLiteral("click expand %1").arg(button->text()));
    d.input([&] { QTest::mouseClick(button, Qt::LeftButton); });
}

void disable(Driver &d, QRandomGenerator &rng)
{
    QtBrowserItem *item = d.pick(d.allItems(d.pickBrowser(rng)), rng);
    const bool enable = rng.bounded(4) == 0;
    if (!item)
        return d.say(QStringLiteral("disable: nothing"));
    QtProperty *p = item->property();
    d.say(QStringLiteral("%1 %2").arg(enable ? "enable" : "disable", d.label(p)));
    p->setEnabled(enable);
}

void processEvents(Driver &d, QRandomGenerator &)
{
    d.say(QStringLiteral("process events"));
    d.input([] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

// The event loop inside a handler: what waits for it (layouts, paints, deferred
// slots) runs there; what was deleted later waits for the loop the caller is in.
void processEventsInHandler(Driver &d, QRandomGenerator &)
{
    d.say(QStringLiteral("process events"));
    d.input([] { QCoreApplication::processEvents(); });
}

// The editors of every browser and their parts that take keys, shown or, with
// `hiddenToo`, hidden.
QList<QWidget *> keyTargets(const Driver &d, bool hiddenToo)
{
    QList<QWidget *> targets;
    for (const QtAbstractPropertyBrowser *b : qAsConst(d.browsers)) {
        for (QWidget *w : b->findChildren<QWidget *>()) {
            // Not the buttons that open the colour and font dialogs, which wait for
            // the user, nor the expand buttons (clickExpand).
            if (w->focusPolicy() == Qt::NoFocus || w->focusProxy() || qobject_cast<QToolButton *>(w)
                || qobject_cast<QAbstractItemView *>(w) || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
                || (!hiddenToo && !w->isVisible()))
                continue;
            targets << w;
        }
    }
    return targets;
}

QString targetText(const QWidget *target)
{
    return QStringLiteral("%1%2%3").arg(QLatin1String(target->metaObject()->className()),
                                        target->hasFocus() ? QStringLiteral(", focused") : QString(),
                                        target->isVisible() ? QString() : QStringLiteral(", hidden"));
}

// Keys to any editor of any browser, focused or not, as an input method, a test or
// an accessibility tool may send them: mostly a number into a spin box.
void typeAnywhere(Driver &d, QRandomGenerator &rng)
{
    const bool hiddenToo = rng.bounded(5) == 0;
    QWidget *target = d.pick(keyTargets(d, hiddenToo), rng);
    if (!target)
        return d.say(QStringLiteral("typeAnywhere: nothing"));
    const QString where = targetText(target);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(target); spin && rng.bounded(4) > 0) {
        const QString digits = QString::number(rng.bounded(1, 100));
        const bool enter = rng.bounded(6) == 0;
        d.say(QStringLiteral("type %1%2 into %3").arg(digits, enter ? QStringLiteral(" and Enter") : QString(), where));
        spin->selectAll();
        const QPointer<QWidget> typing = spin;
        d.input([&] {
            typeKeys(typing, digits);
            if (enter && typing)
                QTest::keyClick(typing, Qt::Key_Return);
        });
        return;
    }
    static const Qt::Key keys[] = {Qt::Key_1, Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Up,
                                   Qt::Key_Down, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Backspace};
    const Qt::Key key = keys[rng.bounded(quint32(std::size(keys)))];
    d.say(QStringLiteral("key %1 to %2").arg(QKeySequence(key).toString(), where));
    d.input([&] { QTest::keyClick(target, key); });
}

// Keys as a keyboard sends them, each event to what holds the focus as it comes;
// keys to the editor with the focus while no handler is armed are checked as
// ordinary editing (EditingKeys).
void keyboard(Driver &d, QRandomGenerator &rng)
{
    const QList<KeyStroke> strokes = drawStrokes(rng);
    // Now and then on a page with no handler listening, and on an editor just
    // opened, as a person clicks a value and types.
    if (rng.bounded(2) == 0 && d.depth == 0 && !d.armed.isEmpty()) {
        d.say(QStringLiteral("handlers dropped"));
        d.armed.clear();
    }
    if (rng.bounded(2) == 0)
        openEditor(d, rng);
    // A key comes from the event loop: what waits there runs first.
    d.input([] { QCoreApplication::processEvents(); });
    QWidget *focus = keyReceiver();
    QtProperty *edited = d.editedThrough(focus);
    d.say(QStringLiteral("keys %1 to %2%3")
              .arg(strokeNames(strokes),
                   focus ? QLatin1String(focus->metaObject()->className()) : QStringLiteral("the window"),
                   edited ? QStringLiteral(" of ") + d.label(edited) : QString()));
    EditingKeys check(d);
    for (const KeyStroke &s : strokes) {
        check.before(s);
        for (const KeyEventOf &e : eventsOf(s)) {
            // Where the platform delivers it: the window that takes the keys.
            const QPointer<QWidget> holder = keyReceiver();
            QWindow *window = holder ? holder->window()->windowHandle() : nullptr;
            d.input([&] { sendThroughWindow(window ? window : d.window->windowHandle(), e); });
            check.sent(s, e);
        }
        check.after(s);
    }
    check.end();
}

// The same keys straight to any editor, focused or not.
void keyboardAnywhere(Driver &d, QRandomGenerator &rng)
{
    const bool hiddenToo = rng.bounded(5) == 0;
    QWidget *target = d.pick(keyTargets(d, hiddenToo), rng);
    const QList<KeyStroke> strokes = drawStrokes(rng);
    if (!target)
        return d.say(QStringLiteral("keyboardAnywhere: nothing"));
    d.say(QStringLiteral("keys %1 straight to %2").arg(strokeNames(strokes), targetText(target)));
    const QPointer<QWidget> typing = target;
    d.input([&] {
        for (const KeyStroke &s : strokes) {
            for (const KeyEventOf &e : eventsOf(s)) {
                if (!typing)
                    return;
                sendStraight(typing, e);
            }
        }
    });
}

void treeKey(Driver &d, QRandomGenerator &rng)
{
    QtTreePropertyBrowser *tree = d.tree();
    if (!tree)
        return d.say(QStringLiteral("treeKey: no tree"));
    static const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down,
                                   Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
    const Qt::Key key = keys[rng.bounded(quint32(std::size(keys)))];
    d.say(QStringLiteral("key %1 to the tree").arg(QKeySequence(key).toString()));
    QTreeWidget *view = tree->findChild<QTreeWidget *>();
    d.input([&] { QTest::keyClick(view, key); });
}

// A click on a row the tree shows: its check box, its name or its value.
void treeClick(Driver &d, QRandomGenerator &rng)
{
    QtTreePropertyBrowser *tree = d.tree();
    if (!tree)
        return d.say(QStringLiteral("treeClick: no tree"));
    QTreeWidget *view = tree->findChild<QTreeWidget *>();
    QList<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(view); *it; ++it) {
        if (!view->visualItemRect(*it).isEmpty())
            rows << *it;
    }
    QTreeWidgetItem *row = d.pick(rows, rng);
    if (!row)
        return d.say(QStringLiteral("treeClick: nothing"));
    const QRect rect = view->visualItemRect(row);
    const int where = int(rng.bounded(3));
    const int x = where == 0 ? rect.left() + 6 : where == 1 ? view->header()->sectionPosition(0) + 40
                                                             : view->header()->sectionPosition(1) + 10;
    d.say(QStringLiteral("click %1 of row %2").arg(where == 0 ? "check" : where == 1 ? "name" : "value", row->text(0)));
    d.input([&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y())); });
}

void setItemVisible(Driver &d, QRandomGenerator &rng)
{
    QtTreePropertyBrowser *tree = d.tree();
    QtBrowserItem *item = tree ? d.pick(d.allItems(tree), rng) : nullptr;
    if (!item)
        return d.say(QStringLiteral("setItemVisible: nothing"));
    const bool visible = rng.bounded(3) == 0;
    d.say(QStringLiteral("%1 %2").arg(visible ? "show" : "hide", d.label(item->property())));
    tree->setItemVisible(item, visible);
}

void closeEditor(Driver &d, QRandomGenerator &rng)
{
    QtTreePropertyBrowser *tree = d.tree();
    QtProperty *p = tree ? d.pick(d.living(), rng) : nullptr;
    if (!p)
        return d.say(QStringLiteral("closeEditor: nothing"));
    d.say(QStringLiteral("closeEditor %1").arg(d.label(p)));
    tree->closeEditor(p);
}

void markWithoutValue(Driver &d, QRandomGenerator &rng)
{
    QtTreePropertyBrowser *tree = d.tree();
    if (!tree)
        return d.say(QStringLiteral("markWithoutValue: no tree"));
    const bool on = rng.bounded(2) == 0;
    if (rng.bounded(2) == 0) {
        d.say(QStringLiteral("rows without value %1").arg(on ? "marked" : "plain"));
        tree->setPropertiesWithoutValueMarked(on);
    } else {
        d.say(QStringLiteral("root %1").arg(on ? "decorated" : "plain"));
        tree->setRootIsDecorated(on);
    }
}

// An attribute of a variant property: a range, a step, decimals, read-only, names.
void setAttribute(Driver &d, QRandomGenerator &rng)
{
    QList<QtProperty *> candidates;
    for (QtProperty *p : d.living()) {
        if (d.variants->properties().contains(p) && !d.variants->attributes(d.variants->propertyType(p)).isEmpty())
            candidates << p;
    }
    QtProperty *p = d.pick(candidates, rng);
    if (!p)
        return d.say(QStringLiteral("setAttribute: nothing"));
    const int type = d.variants->propertyType(p);
    const QString name = d.pick(d.variants->attributes(type), rng);
    const int n = int(rng.bounded(100));
    QVariant value;
    switch (d.variants->attributeType(type, name)) {
    case QMetaType::Int:
        value = name == QLatin1String("decimals") ? n % 5 : n;
        break;
    case QMetaType::Double:
        value = n / 4.0;
        break;
    case QMetaType::Bool:
        value = n % 2 == 0;
        break;
    case QMetaType::QStringList:
        value = QStringList(QStringList{"a", "b", "c"}.mid(0, 1 + n % 3));
        break;
    default:
        return d.say(QStringLiteral("setAttribute %1 of %2: left").arg(name, d.label(p)));
    }
    d.say(QStringLiteral("setAttribute %1 of %2 = %3").arg(name, d.label(p), value.toString()));
    d.variants->setAttribute(p, name, value);
}

void setPropertyText(Driver &d, QRandomGenerator &rng)
{
    QtProperty *p = d.pick(d.living(), rng);
    if (!p)
        return d.say(QStringLiteral("setPropertyText: nothing"));
    const int n = int(rng.bounded(100));
    switch (rng.bounded(4)) {
    case 0:
        d.say(QStringLiteral("rename %1 to r%2").arg(d.label(p)).arg(n));
        p->setPropertyName(QStringLiteral("r%1").arg(n));
        break;
    case 1:
        d.say(QStringLiteral("%1 %2").arg(n % 2 ? "modified" : "unmodified", d.label(p)));
        p->setModified(n % 2 != 0);
        break;
    case 2:
        d.say(QStringLiteral("status tip of %1").arg(d.label(p)));
        p->setStatusTip(QStringLiteral("status %1").arg(n));
        break;
    default:
        d.say(QStringLiteral("what's this of %1").arg(d.label(p)));
        p->setWhatsThis(QStringLiteral("what %1").arg(n));
    }
}

// A browser's factory for a manager unbound, or bound again.
void rebindFactory(Driver &d, QRandomGenerator &rng)
{
    QtAbstractPropertyBrowser *b = d.pickBrowser(rng);
    const bool ints = rng.bounded(2) == 0;
    const bool bind = rng.bounded(2) == 0;
    d.say(QStringLiteral("%1 the %2 factory%3").arg(bind ? "bind" : "unbind", ints ? "ints" : "variants", d.in(b)));
    if (bind)
        d.unbound.remove(qMakePair(static_cast<const QtAbstractPropertyBrowser *>(b), ints));
    else
        d.unbound.insert(qMakePair(static_cast<const QtAbstractPropertyBrowser *>(b), ints));
    if (ints && bind)
        b->setFactoryForManager(static_cast<QtIntPropertyManager *>(d.ints.get()), d.spinBoxes.get());
    else if (bind)
        b->setFactoryForManager(static_cast<QtVariantPropertyManager *>(d.variants.get()), d.variantEditors.get());
    else
        b->unsetFactoryForManager(ints ? static_cast<QtAbstractPropertyManager *>(d.ints.get()) : d.variants.get());
}

// A factory deleted, with its editors, and a new one bound in every browser.
void replaceFactory(Driver &d, QRandomGenerator &rng)
{
    if (rng.bounded(2) == 0) {
        d.say(QStringLiteral("new ints factory"));
        d.spinBoxes = d.newFactory<SpinBoxes>();
        for (QtAbstractPropertyBrowser *b : qAsConst(d.browsers)) {
            d.unbound.remove(qMakePair(static_cast<const QtAbstractPropertyBrowser *>(b), true));
            b->setFactoryForManager(static_cast<QtIntPropertyManager *>(d.ints.get()), d.spinBoxes.get());
        }
    } else {
        d.say(QStringLiteral("new variants factory"));
        d.variantEditors = d.newFactory<VariantEditors>();
        for (QtAbstractPropertyBrowser *b : qAsConst(d.browsers)) {
            d.unbound.remove(qMakePair(static_cast<const QtAbstractPropertyBrowser *>(b), false));
            b->setFactoryForManager(static_cast<QtVariantPropertyManager *>(d.variants.get()), d.variantEditors.get());
        }
    }
}

// Every browser painted now, reading whatever its rows show.
void paint(Driver &d, QRandomGenerator &)
{
    d.say(QStringLiteral("paint"));
    for (QtAbstractPropertyBrowser *b : qAsConst(d.browsers))
        b->grab();
}

void arm(Driver &d, QRandomGenerator &rng)
{
    // Mostly a signal that a page's handlers listen to, now and then any.
    static const QStringList usual{"propertyInserted", "propertyChanged", "propertyRemoved",
                                   "propertyDestroyed", "valueChanged", "currentItemChanged",
                                   "expanded", "collapsed", "editorCreated"};
    QList<QPair<int, int>> sources;
    const bool any = rng.bounded(5) == 0;
    for (int hub = 0; hub < int(d.hubs.size()); ++hub) {
        const QStringList &names = d.hubs.at(size_t(hub))->names;
        for (int signal = 0; signal < names.size(); ++signal) {
            if (any || usual.contains(names.at(signal)))
                sources << qMakePair(hub, signal);
        }
    }
    const auto [hub, signal] = d.pick(sources, rng);
    if (d.armed.size() >= 3)
        d.armed.removeFirst();
    const int action = pickAction(rng, d.classic, true);
    const Armed handler{hub, signal, action, rng.generate(), QLatin1String(actions().at(size_t(action)).name)};
    d.say(QStringLiteral("arm %1 %2 -> %3")
              .arg(d.hubNames.at(hub), d.hubs.at(size_t(hub))->names.at(signal), handler.text));
    d.armed << handler;
}

const std::vector<ActionDef> &actions()
{
    static const std::vector<ActionDef> table{
        {AddTop, "addTop", 6, true, addTop, true},
        {InsertTop, "insertTop", 3, true, insertTop, true},
        {AddSub, "addSub", 5, true, addSub, true},
        {InsertSub, "insertSub", 2, true, insertSub, true},
        {RemoveTop, "removeTop", 3, true, removeTop, true},
        {RemoveSub, "removeSub", 3, true, removeSub, true},
        {ClearBrowser, "clearBrowser", 1, true, clearBrowser, true},
        {ClearManager, "clearManager", 1, true, clearManager, true},
        {DeleteProperty, "delete", 4, true, deleteProperty, true},
        {ReAdd, "reAdd", 2, true, reAdd, true},
        {SetValue, "setValue", 5, true, setValue, true},
        {SetToolTip, "setToolTip", 1, true, setToolTip, true},
        {SetCurrent, "setCurrent", 3, true, setCurrent, true},
        {OpenEditor, "openEditor", 6, true, openEditor, true},
        {Type, "type", 5, true, type, true},
        {FocusAway, "focusAway", 3, true, focusAway, true},
        {FocusClick, "focusClick", 2, true, focusClick, true},
        {Expand, "expand", 3, true, expand, true},
        {ClickExpand, "clickExpand", 2, true, clickExpand, true},
        {Disable, "disable", 2, true, disable, true},
        {ProcessEvents, "processEvents", 4, false, processEvents, true},
        {Arm, "arm", 12, false, arm, true},
        {TypeAnywhere, "typeAnywhere", 6, true, typeAnywhere, false},
        {TreeKey, "treeKey", 2, true, treeKey, false},
        {TreeClick, "treeClick", 2, true, treeClick, false},
        {SetItemVisible, "setItemVisible", 2, true, setItemVisible, false},
        {CloseEditor, "closeEditor", 1, true, closeEditor, false},
        {MarkWithoutValue, "markWithoutValue", 1, true, markWithoutValue, false},
        {SetAttribute, "setAttribute", 2, true, setAttribute, false},
        {SetPropertyText, "setPropertyText", 1, true, setPropertyText, false},
        {RebindFactory, "rebindFactory", 1, true, rebindFactory, false},
        {ReplaceFactory, "replaceFactory", 1, false, replaceFactory, false},
        {Paint, "paint", 1, true, paint, false},
        {ProcessEventsInHandler, "processEventsInHandler", 2, true, processEventsInHandler, false},
        {Keyboard, "keyboard", 6, true, keyboard, false},
        {KeyboardAnywhere, "keyboardAnywhere", 3, true, keyboardAnywhere, false},
    };
    return table;
}

// An action by weight, among the earlier ones for classicActions, among those that
// may run inside a signal for a handler.
int pickAction(QRandomGenerator &rng, bool classic, bool inHandler)
{
    const auto drawn = [classic, inHandler](const ActionDef &a) {
        return (!classic || a.classic) && (!inHandler || a.inHandler);
    };
    int total = 0;
    for (const ActionDef &a : actions()) {
        if (drawn(a))
            total += a.weight;
    }
    int roll = int(rng.bounded(quint32(total)));
    for (size_t i = 0; i < actions().size(); ++i) {
        if (!drawn(actions().at(i)))
            continue;
        roll -= actions().at(i).weight;
        if (roll < 0)
            return int(i);
    }
    return 0;
}

QList<int> intsFrom(const QByteArray &text)
{
    QList<int> out;
    for (const QByteArray &part : text.split(',')) {
        if (part.contains('-')) {
            const int first = part.split('-').value(0).toInt();
            const int last = part.split('-').value(1).toInt();
            for (int i = first; i <= last; ++i)
                out << i;
        } else if (!part.isEmpty()) {
            out << part.toInt();
        }
    }
    return out;
}

} // namespace

namespace {

QList<int> seedsOr(const int *first, const int *last)
{
    const QList<int> chosen = intsFrom(qgetenv("QUILL_RANDOM_SEEDS"));
    return chosen.isEmpty() ? QList<int>(first, last) : chosen;
}

void addRows(const QList<int> &seeds, const QList<int> &kinds)
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("kind");
    const QByteArray only = qgetenv("QUILL_RANDOM_KINDS");
    for (const int seed : seeds) {
        for (const int kind : kinds) {
            if (only.isEmpty() || only.split(',').contains(kindText(kind)))
                QTest::addRow("seed %d, %s", seed, kindText(kind)) << seed << kind;
        }
    }
}

} // namespace

void TstRandomHandlers::classicActions_data()
{
    addRows(seedsOr(std::begin(classicSeeds), std::end(classicSeeds)), {Tree, Button, GroupBox});
}

void TstRandomHandlers::classicActions() { run(true); }

void TstRandomHandlers::randomPage_data()
{
    addRows(seedsOr(std::begin(defaultSeeds), std::end(defaultSeeds)), {Tree, Button, GroupBox, AllKinds});
}

void TstRandomHandlers::randomPage() { run(false); }

void TstRandomHandlers::run(bool classic)
{
    QFETCH(int, seed);
    QFETCH(int, kind);
    const int steps = qEnvironmentVariableIsSet("QUILL_RANDOM_STEPS") ? qEnvironmentVariableIntValue("QUILL_RANDOM_STEPS")
                                                                      : defaultSteps;
    const QList<int> skipped = intsFrom(qgetenv("QUILL_RANDOM_SKIP"));
    Driver d(kind, classic, qEnvironmentVariableIntValue("QUILL_RANDOM_TRACE") == 1);
    d.say(QStringLiteral("seed %1, %2 browser%3").arg(seed).arg(QLatin1String(kindText(kind)))
              .arg(classic ? QStringLiteral(", earlier actions") : QString()));
    d.build();
    d.window->show();
    QVERIFY(QTest::qWaitForWindowActive(d.window.get()));
    d.check(true);
    const HiddenWhileTyped watcher(d);

    for (int step = 0; step < steps && d.failure.isEmpty(); ++step) {
        if (skipped.contains(step))
            continue;
        QRandomGenerator rng(quint32(seed) * 7919u + quint32(step));
        const int action = pickAction(rng, classic, false);
        d.log << QStringLiteral("#%1").arg(step);
        if (d.trace)
            std::fprintf(stderr, "#%d\n", step);
        actions().at(size_t(action)).run(d, rng);
        d.markStaleEditors();
        const Act act = actions().at(size_t(action)).act;
        d.check(act == ProcessEvents || act == ProcessEventsInHandler);
    }
    if (d.failure.isEmpty()) {
        d.input([] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        d.say(QStringLiteral("end"));
        d.check(true);
    }
    d.tearDown();
    if (!d.failure.isEmpty()) {
        qWarning().noquote() << "steps of seed" << seed << kindText(kind) << ":\n" << d.log.join(QLatin1Char('\n'));
        QFAIL(qPrintable(d.failure));
    }
}

QTEST_MAIN(TstRandomHandlers)
#include "tst_randomhandlers.moc"
