// The model's stored properties: their order, starting values, and the change
// signals the views redraw on.
#include "app/linkstate.h"
#include "link/store.h"
#include "support/testing.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::TempHome;

// One description per stored property, used by both property tests. everyWrite marks setters that
// signal on every write, even of an equal value. observed false marks properties with no notify
// signal.
struct PropertyCase {
    const char *name;
    // An absent optional starts as an invalid QVariant, which the first test tells apart from a
    // present empty value.
    QVariant start;                          // as the views read it
    std::function<void(LinkState &)> again;  // writes the value it holds
    std::function<void(LinkState &)> other;  // writes a different value
    bool everyWrite = false;
    bool observed = true;
};

const QString someText = QStringLiteral("ข้อความ");

// The line and name are filled, the other texts are empty, and the row is closed with no poster.
// It serves as a distinct list value and as the base for the equality checks.
ProjectRow row(const QString &id) { return ProjectRow{id, QStringLiteral("บรรทัด"), false, QStringLiteral("ชื่อ"), {}, {}, {}, false}; }

// A small flat image, so that a poster map differs from the empty start.
QImage filledImage(Qt::GlobalColor color)
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// One row per stored property, in declaration order. Optional texts change
// from none to "" so that "" is seen as a value of its own.
std::vector<PropertyCase> propertyCases()
{
// Writes the property's current value back through its setter. Such a write must not signal unless
// everyWrite is set.
#define SAME(prop, setter) [](LinkState &s) { s.setter(s.prop()); }
    // box has no setter and no notify, so both writers are empty. pairs, programs and
    // captionQuestion are the ones that signal on every write. posterStamp is unobserved.
    return {
        {"devices", QStringList(), SAME(devices, setDevices), [](LinkState &s) { s.setDevices({QStringLiteral("iPhone")}); }},
        {"pairs", QVariantList(), SAME(pairs, setPairs),
         [](LinkState &s) { s.setPairs({SavedPair{QStringLiteral("p"), QByteArray(32, 'k'), QStringLiteral("iPad")}}); }, true},
        {"code", QString(), SAME(code, setCode), [](LinkState &s) { s.setCode(QStringLiteral("ABCD-EFGH-JKMN")); }},
        {"busy", QVariant(), SAME(busy, setBusy), [](LinkState &s) { s.setBusy(QString()); }},
        {"pairNote", QVariant(), SAME(pairNote, setPairNote), [](LinkState &s) { s.setPairNote(QString()); }},
        {"testNote", QVariant(), SAME(testNote, setTestNote), [](LinkState &s) { s.setTestNote(QString()); }},
        {"testOK", QVariant(), SAME(testOK, setTestOK), [](LinkState &s) { s.setTestOK(false); }},
        {"programs", QVariantList(), SAME(programs, setPrograms),
         [](LinkState &s) { s.setPrograms({AIProgram{AIProgram::Kind::codex, QStringLiteral("Codex"), {}, true, false, {}}}); }, true},
        {"programNote", QVariant(), SAME(programNote, setProgramNote), [](LinkState &s) { s.setProgramNote(QString()); }},
        {"posters", QVariantMap(), SAME(posters, setPosters),
         [](LinkState &s) { s.setPosters({{QStringLiteral("p1"), filledImage(Qt::red)}}); }},
        {"posterStamp", QVariantMap(), SAME(posterStamp, setPosterStamp),
         [](LinkState &s) { s.setPosterStamp({{QStringLiteral("p1"), QStringLiteral("s1")}}); }, false, false},
        {"work", QVariant(), SAME(work, setWork), [](LinkState &s) { s.setWork(QString()); }},
        {"update", QVariant(), SAME(update, setUpdate),
         [](LinkState &s) { s.setUpdate(LinkRelease{QStringLiteral("1.2"), 3, QUrl(QStringLiteral("https://x.test/")), {}}); }},
        {"updateNote", QVariant(), SAME(updateNote, setUpdateNote), [](LinkState &s) { s.setUpdateNote(QString()); }},
        {"updateSetAside", false, SAME(updateSetAside, setUpdateSetAside), [](LinkState &s) { s.setUpdateSetAside(true); }},
        {"startMode", QStringLiteral("one"), SAME(startMode, setStartMode), [](LinkState &s) { s.setStartMode(QStringLiteral("many")); }},
        {"startLength", QStringLiteral("60 วิ"), SAME(startLength, setStartLength),
         [](LinkState &s) { s.setStartLength(QStringLiteral("30 วิ")); }},
        {"startCount", qint64(3), SAME(startCount, setStartCount), [](LinkState &s) { s.setStartCount(4); }},
        {"startSplit", QStringLiteral("auto"), SAME(startSplit, setStartSplit),
         [](LinkState &s) { s.setStartSplit(QStringLiteral("topics")); }},
        {"startCaptions", true, SAME(startCaptions, setStartCaptions), [](LinkState &s) { s.setStartCaptions(false); }},
        {"startKeep", true, SAME(startKeep, setStartKeep), [](LinkState &s) { s.setStartKeep(false); }},
        {"startNote", QVariant(), SAME(startNote, setStartNote), [](LinkState &s) { s.setStartNote(QString()); }},
        {"startOK", true, SAME(startOK, setStartOK), [](LinkState &s) { s.setStartOK(false); }},
        {"projects", QVariantList(), SAME(projects, setProjects), [](LinkState &s) { s.setProjects({row(QStringLiteral("p1"))}); }},
        {"picked", QVariant(), SAME(picked, setPicked), [](LinkState &s) { s.setPicked(QString()); }},
        {"command", QString(), SAME(command, setCommand), [](LinkState &s) { s.setCommand(someText); }},
        {"boxNote", QVariant(), SAME(boxNote, setBoxNote), [](LinkState &s) { s.setBoxNote(QString()); }},
        {"boxOK", true, SAME(boxOK, setBoxOK), [](LinkState &s) { s.setBoxOK(false); }},
        {"waiting", QStringList(), SAME(waiting, setWaiting), [](LinkState &s) { s.setWaiting({someText}); }},
        {"reachable", false, SAME(reachable, setReachable), [](LinkState &s) { s.setReachable(true); }},
        {"trusted", false, SAME(trusted, setTrusted), [](LinkState &s) { s.setTrusted(true); }},
        {"copyFirst", false, SAME(copyFirst, setCopyFirst), [](LinkState &s) { s.setCopyFirst(true); }},
        {"captionQuestion", QVariant(), SAME(captionQuestion, setCaptionQuestion),
         [](LinkState &s) { s.setCaptionQuestion(CaptionQuestion{QUuid::createUuid(), someText, Json::array({"a"}), std::nullopt}); },
         true},
        {"box", QVariant(), {}, {}, false, false},
        {"useComputer", true, SAME(useComputer, setUseComputer), [](LinkState &s) { s.setUseComputer(false); }},
        {"thoughtBy", QVariant(), SAME(thoughtBy, setThoughtBy), [](LinkState &s) { s.setThoughtBy(QString()); }},
        {"mayCut", false, SAME(mayCut, setMayCut), [](LinkState &s) { s.setMayCut(true); }},
        {"templateGroups", QVariantList(), SAME(templateGroups, setTemplateGroups),
         [](LinkState &s) { s.setTemplateGroups({TemplateGroup{someText, {}}}); }},
        {"templateGroup", QVariant(), SAME(templateGroup, setTemplateGroup), [](LinkState &s) { s.setTemplateGroup(QString()); }},
        {"templatePick", QVariant(), SAME(templatePick, setTemplatePick), [](LinkState &s) { s.setTemplatePick(QString()); }},
        {"templateCurrent", QString(), SAME(templateCurrent, setTemplateCurrent),
         [](LinkState &s) { s.setTemplateCurrent(QStringLiteral("t1")); }},
        {"layouts", QVariantList(), SAME(layouts, setLayouts),
         [](LinkState &s) { s.setLayouts({LayoutItem{QStringLiteral("l1"), someText, {}, std::nullopt}}); }},
        {"layoutNote", QVariant(), SAME(layoutNote, setLayoutNote), [](LinkState &s) { s.setLayoutNote(QString()); }},
        {"layoutOK", true, SAME(layoutOK, setLayoutOK), [](LinkState &s) { s.setLayoutOK(false); }},
        {"layoutForm", QVariant(), SAME(layoutForm, setLayoutForm), [](LinkState &s) { s.setLayoutForm(LayoutForm{}); }},
        {"layoutFormSaved", QVariant(), SAME(layoutFormSaved, setLayoutFormSaved),
         [](LinkState &s) { s.setLayoutFormSaved(LayoutForm{}); }},
        {"myTemplates", QVariantList(), SAME(myTemplates, setMyTemplates),
         [](LinkState &s) { s.setMyTemplates({MyTemplate{QStringLiteral("m1"), someText, {}}}); }},
        {"templateIdea", QString(), SAME(templateIdea, setTemplateIdea), [](LinkState &s) { s.setTemplateIdea(someText); }},
        {"templateNote", QVariant(), SAME(templateNote, setTemplateNote), [](LinkState &s) { s.setTemplateNote(QString()); }},
        {"templateOK", true, SAME(templateOK, setTemplateOK), [](LinkState &s) { s.setTemplateOK(false); }},
    };
#undef SAME
}

// The spy is attached before the write and read right after it, so only that write's emissions are
// counted.
int signalCount(LinkState &state, const QMetaProperty &property, const std::function<void(LinkState &)> &write)
{
    QSignalSpy spy(&state, property.notifySignal());
    write(state);
    return int(spy.count());
}

TEST(LinkStateProperties, AllStoredPropertiesInOrderWithTheirStartingValues)
{
    TempHome home;
    LinkState state;
    const QMetaObject *meta = state.metaObject();
    const auto cases = propertyCases();
    // propertyOffset leaves out the properties inherited from QObject. The count must match
    // exactly, so any new property needs a case here at its declaration position.
    ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), int(cases.size()));
    for (int i = 0; i < int(cases.size()); ++i) {
        const PropertyCase &c = cases[i];
        const QMetaProperty p = meta->property(meta->propertyOffset() + i);
        // i + 1 in the message gives the position of the property that is out of order.
        EXPECT_STREQ(p.name(), c.name) << "property " << i + 1;
        EXPECT_EQ(p.hasNotifySignal(), c.observed) << c.name;
        // box is checked apart from the rest: it is constant, and it reads back as a pointer to
        // the same AppLink that box() returns.
        if (std::string_view(c.name) == "box") {
            EXPECT_TRUE(p.isConstant());
            EXPECT_EQ(p.read(&state).value<AppLink *>(), &state.box());
            continue;
        }
        const QVariant value = p.read(&state);
        // Validity is checked on its own, so none and a present empty value cannot pass for each
        // other.
        EXPECT_EQ(value.isValid(), c.start.isValid()) << c.name;
        EXPECT_EQ(value, c.start) << c.name << ": " << value.toString().toStdString();
    }
    // box starts with no channel, request id 1 and no device name.
    EXPECT_FALSE(state.box().channel);
    EXPECT_EQ(state.box().next, 1);
    EXPECT_TRUE(state.box().device.isEmpty());
}

TEST(LinkStateProperties, ChangeSignalOnlyWhenTheValueChangesExceptForThoseWithoutEquality)
{
    TempHome home;
    for (const PropertyCase &c : propertyCases()) {
        if (!c.observed) continue;
        // A fresh state for each property, so writes made for one case cannot change another
        // property's starting value.
        LinkState state;
        const QMetaProperty p = state.metaObject()->property(state.metaObject()->indexOfProperty(c.name));
        ASSERT_TRUE(p.hasNotifySignal()) << c.name;
        // The sequence is: the start value written back, a new value, a read-back, the new value
        // written back, and the new value written once more. Only the second step must signal for
        // properties that compare their values.
        EXPECT_EQ(signalCount(state, p, c.again), c.everyWrite ? 1 : 0) << c.name << ": starting value written again";
        EXPECT_EQ(signalCount(state, p, c.other), 1) << c.name << ": a new value";
        // The read-back proves that the other writer really produced a value different from the
        // start.
        EXPECT_NE(p.read(&state), c.start) << c.name << ": the new value reads back";
        EXPECT_EQ(signalCount(state, p, c.again), c.everyWrite ? 1 : 0) << c.name << ": new value written again";
        EXPECT_EQ(signalCount(state, p, c.other), c.everyWrite ? 1 : 0) << c.name << ": the same new value once more";
    }
}

TEST(LinkStateProperties, UnobservedPosterStampStillStoresItsValue)
{
    TempHome home;
    LinkState state;
    // posterStamp has no notify signal, but it is still stored and can be read through the
    // property system.
    state.setPosterStamp({{QStringLiteral("p1"), QStringLiteral("s1")}});
    EXPECT_EQ(state.property("posterStamp").toMap(), (QVariantMap{{QStringLiteral("p1"), QStringLiteral("s1")}}));
}

// What the views may write through bindings, and how a QML null or undefined
// reaches an optional text.
TEST(LinkStateProperties, ViewsWriteTheirOwnPropertiesAndNullMeansNone)
{
    TempHome home;
    LinkState state;
    // Only these properties may be written by the views. Every other own property must be
    // read-only.
    const QSet<QString> viewWritten = {"code", "updateSetAside", "startMode", "startLength", "startCount", "startSplit",
                                       "startCaptions", "startKeep", "picked", "command", "copyFirst", "useComputer",
                                       "mayCut", "templateGroup", "templatePick", "templateIdea"};
    const QMetaObject *meta = state.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        EXPECT_EQ(p.isWritable(), viewWritten.contains(QString::fromLatin1(p.name()))) << p.name();
    }

    // The optional texts the views write, each with a getter that shows its std::optional value
    // directly.
    const struct {
        const char *name;
        std::function<std::optional<QString>(const LinkState &)> get;
    } optionals[] = {
        {"picked", [](const LinkState &s) { return s.picked(); }},
        {"templateGroup", [](const LinkState &s) { return s.templateGroup(); }},
        {"templatePick", [](const LinkState &s) { return s.templatePick(); }},
    };
    for (const auto &o : optionals) {
        // A text goes through unchanged, Thai characters included.
        ASSERT_TRUE(state.setProperty(o.name, QStringLiteral("p-ส้มตำ")));
        EXPECT_EQ(o.get(state), QStringLiteral("p-ส้มตำ")) << o.name;
        // An empty text stays a value, and the property still reads as valid.
        ASSERT_TRUE(state.setProperty(o.name, QString()));
        EXPECT_EQ(o.get(state), QString()) << o.name << ": empty text stays a value";
        ASSERT_TRUE(state.property(o.name).isValid()) << o.name;
        // A QML null clears the value to none.
        ASSERT_TRUE(state.setProperty(o.name, QVariant::fromValue(nullptr)));
        EXPECT_EQ(o.get(state), std::nullopt) << o.name << ": null";
        // A value is written first, so that the undefined write is seen to clear something.
        state.setProperty(o.name, QStringLiteral("x"));
        ASSERT_TRUE(state.setProperty(o.name, QVariant()));
        EXPECT_EQ(o.get(state), std::nullopt) << o.name << ": undefined";
        // After undefined, the property reads back invalid, which is how the views see none.
        EXPECT_FALSE(state.property(o.name).isValid()) << o.name;
    }
    // An int is accepted for startCount even though the start value is qint64.
    ASSERT_TRUE(state.setProperty("startCount", 7));
    EXPECT_EQ(state.startCount(), 7);
}

TEST(LinkStateProperties, RecordsReachTheViewsFieldByFieldWithAbsentOptionalsLeftOut)
{
    TempHome home;
    LinkState state;
    LayoutForm form;
    form.id = QStringLiteral("l1");
    // The first part's note is none. The second part's note is an empty text, so the two cases of
    // an optional can be compared in the view map.
    form.parts = {LayoutPart{QStringLiteral("logo"), QStringLiteral("โลโก้"), true, 0.2, 0.1, 1.5, 0.1, 3.0, true, std::nullopt},
                  LayoutPart{QStringLiteral("headline"), QStringLiteral("หัวข้อ"), false, 0.5, 0.5, 1.0, 0.5, 2.0, false, QString()}};
    state.setLayoutForm(form);
    const QVariantMap view = state.property("layoutForm").toMap();
    EXPECT_EQ(view.value("id"), QStringLiteral("l1"));
    // look, mode and seconds are not set on the form here. These checks show LayoutForm's own
    // defaults as the views receive them.
    EXPECT_EQ(view.value("look"), QStringLiteral("pop"));
    EXPECT_EQ(view.value("mode"), QStringLiteral("opening"));
    EXPECT_EQ(view.value("seconds").toDouble(), 3.0);
    const QVariantList parts = view.value("parts").toList();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toMap().value("label"), QStringLiteral("โลโก้"));
    EXPECT_EQ(parts[0].toMap().value("x").toDouble(), 0.2);
    // An absent optional leaves its key out of the map, while an empty text keeps the key with an
    // empty value.
    EXPECT_FALSE(parts[0].toMap().contains("note"));
    EXPECT_EQ(parts[1].toMap().value("note"), QString());
    EXPECT_TRUE(parts[1].toMap().contains("note"));

    state.setCaptionQuestion(CaptionQuestion{QUuid::createUuid(), QStringLiteral("ใส่คำบรรยายไหม"), Json::array({"a", "b"}), std::nullopt});
    const QVariantMap question = state.property("captionQuestion").toMap();
    EXPECT_EQ(question.value("text"), QStringLiteral("ใส่คำบรรยายไหม"));
    EXPECT_EQ(question.value("accept").toList(), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    // reject is none, so the key is left out entirely.
    EXPECT_FALSE(question.contains("reject"));

    state.setPairs({SavedPair{QStringLiteral("pair-1"), QByteArray(32, 'k'), QStringLiteral("iPhone ของสมชาย")}});
    const QVariantList pairs = state.property("pairs").toList();
    ASSERT_EQ(pairs.size(), 1);
    // A pair reaches the views as its id and device only. The key is not part of the map.
    EXPECT_EQ(pairs[0].toMap(), (QVariantMap{{"id", QStringLiteral("pair-1")}, {"device", QStringLiteral("iPhone ของสมชาย")}}));
}

// Rows compare and hash over every field, so a change in any one of them is
// seen and does not redraw rows that did not change.
TEST(LinkStateRecords, RowsAndFormsCompareAndHashOverEveryField)
{
    const ProjectRow base = row(QStringLiteral("p1"));
    const std::function<void(ProjectRow &)> edits[] = {
        [](ProjectRow &r) { r.id = "p2"; },       [](ProjectRow &r) { r.line = "อื่น"; },
        [](ProjectRow &r) { r.open = true; },     [](ProjectRow &r) { r.name = "อื่น"; },
        [](ProjectRow &r) { r.length = "1:00"; }, [](ProjectRow &r) { r.detail = "d"; },
        [](ProjectRow &r) { r.stamp = "s"; },     [](ProjectRow &r) { r.hasPoster = true; },
    };
    // Equal rows must hash equally under the same seed, here 7.
    EXPECT_EQ(qHash(base, 7), qHash(row(QStringLiteral("p1")), 7));
    // Each edit changes exactly one of the eight fields. The row must then compare unequal and
    // hash differently from the base.
    for (const auto &edit : edits) {
        ProjectRow changed = base;
        edit(changed);
        EXPECT_NE(changed, base);
        EXPECT_NE(qHash(changed, 7), qHash(base, 7));
    }

    LayoutForm form;
    form.parts = {LayoutPart{QStringLiteral("logo"), QStringLiteral("logo"), true, 0.5, 0.5, 1.0, 0.1, 3.0, true, std::nullopt}};
    // The form edits cover a field of a nested part, a note going from none to an empty text, a
    // top-level number, a list entry and a flag.
    const std::function<void(LayoutForm &)> formEdits[] = {
        [](LayoutForm &f) { f.parts[0].x = 0.25; },
        [](LayoutForm &f) { f.parts[0].note = QString(); },
        [](LayoutForm &f) { f.seconds = 4.0; },
        [](LayoutForm &f) { f.looks.append(LayoutOption{"pop", "Pop"}); },
        [](LayoutForm &f) { f.saved = true; },
    };
    for (const auto &edit : formEdits) {
        LayoutForm changed = form;
        edit(changed);
        EXPECT_NE(changed, form);
        EXPECT_NE(qHash(changed, 7), qHash(form, 7));
    }
    LayoutItem item{QStringLiteral("l1"), QStringLiteral("ชุด"), {}, std::nullopt};
    LayoutItem withPreview = item;
    // A preview of none and a preview of empty bytes must count as different values.
    withPreview.preview = QByteArray();
    EXPECT_NE(item, withPreview);
    EXPECT_NE(qHash(item, 7), qHash(withPreview, 7));
}

TEST(LinkStateCreation, PairsComeFromThePairingFileOrAreEmpty)
{
    // The ids are deliberately out of alphabetical order, so an unchanged order proves that the
    // file's order is kept.
    const QList<SavedPair> two = {SavedPair{QStringLiteral("pair-b"), QByteArray(32, 'b'), QStringLiteral("iPad")},
                                  SavedPair{QStringLiteral("pair-a"), QByteArray(32, 'a'), QStringLiteral("iPhone")}};
    const struct {
        const char *name;
        std::optional<QByteArray> file;  // none: no file at all
        QStringList ids;
    } cases[] = {
        {"no file", std::nullopt, {}},
        {"two pairs, in file order", Store::encode(two), {"pair-b", "pair-a"}},
        {"not JSON", QByteArray("{oops"), {}},
        {"a pair without its device", QByteArray(R"([{"id":"x","key":"AAAA"}])"), {}},
        {"empty list", QByteArray("[]"), {}},
    };
    for (const auto &c : cases) {
        // A separate home per case, and the file is written before the state is created, because
        // the pairs are read when LinkState is constructed.
        TempHome home;
        if (c.file) testing_support::writeRaw(Store::file(), *c.file);
        LinkState state;
        QStringList ids;
        for (const SavedPair &p : state.pairs()) ids.append(p.id);
        EXPECT_EQ(ids, c.ids) << c.name;
        // In the two-pair case the key of the first pair and the device of the second are also
        // checked, to show that whole records are read and not just ids.
        if (c.ids.size() == 2) {
            EXPECT_EQ(state.pairs()[0].key, two[0].key);
            EXPECT_EQ(state.pairs()[1].device, two[1].device);
        }
    }
}

} // namespace
