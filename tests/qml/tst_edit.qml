import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quillora.Link

// The edit card: the project picker, the command editor and its send paths,
// the answer box and the proposals that wait, at the narrowest page width.
Item {
    id: root
    width: 720
    height: 1400

    Component { id: cardMaker; EditCard { width: 680 } }
    // The card under the window's palette, whose dark shade is the window's
    // background.
    Component {
        id: paletteMaker
        Control {
            width: 680
            palette.dark: QL.base
            contentItem: EditCard {}
        }
    }

    TestCase {
        name: "EditCard"
        when: windowShown

        property var card

        readonly property var twoProjects: [
            { id: "a", line: "รีวิวกล้อง · 0:42", open: false },
            { id: "b", line: "สอนทำกาแฟ · 1:10", open: true }
        ]

        function init() {
            Driver.reset()
            card = createTemporaryObject(cardMaker, root)
            verify(card)
            waitForRendering(card)
        }

        function item(name) {
            const found = findChild(card, name)
            verify(found, "no item " + name)
            return found
        }
        function picker() { return item("projectPicker") }
        function entryTexts() {
            const out = []
            for (let i = 0; i < picker().count; ++i) out.push(picker().textAt(i))
            return out
        }
        // At the 8 bits a channel the screen gets.
        function sameColor(actual, expected, what) {
            compare(String(actual), String(expected), what)
        }
        // New rows are placed at the next polish; click only after it.
        function settle() { waitForRendering(card) }
        function callsOf(method) { return Driver.calls().filter(c => c.method === method) }
        // A linked phone with one open, picked project: sending needs no
        // opening call.
        function readyToSend() {
            Driver.setPairs(1)
            Driver.setReachable(true)
            Driver.setProjects([{ id: "b", line: "สอนทำกาแฟ", open: true }])
            Driver.setPicked("b")
            Driver.answer("run_edit", "แก้แล้ว")
            Driver.answer("list_proposals", "ไม่มีข้อเสนอ")
            mouseClick(item("aiSource-phone"))
            compare(App.s.useComputer, false)
        }

        function test_picker_entries_data() {
            return [
                { tag: "no projects, phone away", projects: [], reachable: false, picked: undefined,
                  entries: ["ยังต่อกับแอปไม่ได้"], shown: 0 },
                { tag: "no projects, phone there", projects: [], reachable: true, picked: undefined,
                  entries: ["ยังไม่มีโปรเจกต์ในแอป"], shown: 0 },
                { tag: "no projects, stale pick", projects: [], reachable: true, picked: "gone",
                  entries: ["ยังไม่มีโปรเจกต์ในแอป"], shown: -1 },
                { tag: "open project marked", projects: twoProjects, reachable: true, picked: "b",
                  entries: ["รีวิวกล้อง · 0:42", "● สอนทำกาแฟ · 1:10"], shown: 1 },
                { tag: "closed project picked", projects: twoProjects, reachable: false, picked: "a",
                  entries: ["รีวิวกล้อง · 0:42", "● สอนทำกาแฟ · 1:10"], shown: 0 },
                { tag: "nothing picked", projects: twoProjects, reachable: true, picked: undefined,
                  entries: ["รีวิวกล้อง · 0:42", "● สอนทำกาแฟ · 1:10"], shown: -1 },
                { tag: "pick no longer listed", projects: twoProjects, reachable: true, picked: "c",
                  entries: ["รีวิวกล้อง · 0:42", "● สอนทำกาแฟ · 1:10"], shown: -1 },
            ]
        }
        function test_picker_entries(data) {
            Driver.setReachable(data.reachable)
            Driver.setProjects(data.projects)
            Driver.setPicked(data.picked)
            compare(entryTexts(), data.entries)
            compare(picker().currentIndex, data.shown)
            compare(picker().displayText, data.shown < 0 ? "" : data.entries[data.shown])
        }

        function test_choosing_by_keys_sets_picked_only() {
            Driver.setPairs(1)
            Driver.setProjects(twoProjects)
            Driver.setPicked("a")
            picker().forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(App.s.picked, "b")
            compare(picker().displayText, "● สอนทำกาแฟ · 1:10")
            compare(Driver.calls().length, 0, "choosing sends nothing")
            // Still following the model after the user's choice.
            Driver.setPicked("a")
            compare(picker().currentIndex, 0)
            Driver.setPicked("c")
            compare(picker().currentIndex, -1)
        }

        function test_choosing_from_the_list() {
            Driver.setProjects(twoProjects)
            Driver.setPicked("b")
            mouseClick(picker())
            tryCompare(picker().popup, "opened", true)
            const list = picker().popup.contentItem
            const first = list.itemAtIndex(0)
            verify(first)
            mouseClick(first)
            tryCompare(picker().popup, "visible", false)
            compare(App.s.picked, "a")
            compare(Driver.calls().length, 0)
        }

        function test_choosing_the_placeholder_picks_none() {
            Driver.setReachable(true)
            Driver.setPicked("gone")
            compare(picker().currentIndex, -1)
            picker().forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(App.s.picked, undefined)
            compare(picker().displayText, "ยังไม่มีโปรเจกต์ในแอป")
        }

        function test_picker_follows_a_new_list() {
            Driver.setProjects(twoProjects)
            Driver.setPicked("b")
            compare(picker().currentIndex, 1)
            // The same pick in a list of the same length, now first.
            Driver.setProjects([twoProjects[1], twoProjects[0]])
            compare(picker().currentIndex, 0)
            compare(picker().displayText, "● สอนทำกาแฟ · 1:10")
            Driver.setProjects([{ id: "x", line: "อื่น" }, twoProjects[0], twoProjects[1]])
            compare(picker().currentIndex, 2)
            Driver.setProjects([])
            compare(picker().currentIndex, -1, "the placeholder stands for none, not for b")
        }

        function test_trust_note_data() {
            return [
                { tag: "trusted", trusted: true,
                  text: "● = เปิดอยู่บนจอมือถือ · คอมเครื่องนี้ได้รับความไว้ใจในแอป เลือกโปรเจกต์อื่นแล้วสั่งได้เลย ไม่ต้องกดบนมือถือ" },
                { tag: "asks first", trusted: false,
                  text: "● = เปิดอยู่บนจอมือถือ · เลือกโปรเจกต์อื่นแล้วสั่ง มือถือจะถามอนุญาตก่อนเปิด (ไม่อยากให้ถาม: ในแอป ฉัน › เชื่อมกับคอม › เปิด ไว้ใจคอมเครื่องนี้)" },
            ]
        }
        function test_trust_note(data) {
            Driver.setTrusted(data.trusted)
            compare(item("trustNote").text, data.text)
        }

        function test_placeholder_data() {
            return [
                { tag: "empty", command: "", shown: true },
                { tag: "one space", command: " ", shown: false },
                { tag: "line break", command: "\n", shown: false },
                { tag: "text", command: "ตัดช่วงเงียบ", shown: false },
            ]
        }
        function test_placeholder(data) {
            App.s.command = data.command
            const hint = item("commandPlaceholder")
            compare(hint.visible, data.shown)
            compare(hint.text, "พิมพ์คำสั่งแก้ เช่น ใส่หัวข้อเปิดเรื่อง แล้วตัดช่วงที่พูดซ้ำออก")
            compare(item("commandEditor").text, data.command)
        }

        function test_editor_binds_both_ways() {
            const editor = item("commandEditor")
            compare(editor.Accessible.name, "พิมพ์คำสั่งแก้ เช่น ใส่หัวข้อเปิดเรื่อง แล้วตัดช่วงที่พูดซ้ำออก")
            // A click on the hint reaches the editor beneath it.
            mouseClick(item("commandPlaceholder"))
            verify(editor.activeFocus)
            keyClick("c")
            keyClick("u")
            keyClick("t")
            compare(App.s.command, "cut")
            compare(editor.cursorPosition, 3, "writing back does not reset the editor")
            compare(item("commandPlaceholder").visible, false)
            App.s.command = "ใส่ซับ"
            compare(editor.text, "ใส่ซับ")
            keyClick(Qt.Key_End)
            keyClick("x")
            compare(App.s.command, "ใส่ซับx", "typing still writes after a change from the model")
        }

        function test_editor_grows_then_scrolls() {
            const frame = item("commandFrame")
            const emptyHeight = frame.height
            compare(emptyHeight, 76 + 16)
            App.s.command = "บรรทัด\n".repeat(3)
            tryVerify(() => frame.height > emptyHeight, 1000, "grows with its lines")
            App.s.command = "บรรทัด\n".repeat(40)
            tryCompare(frame, "height", 130 + 16)
        }

        function test_send_enabling_data() {
            const rows = []
            const commands = [["empty", ""], ["blanks", " \t\n "], ["text", "ตัดช่วงเงียบ"]]
            for (const busy of [false, true])
                for (const paired of [false, true])
                    for (const [name, command] of commands)
                        rows.push({ tag: (busy ? "busy" : "idle") + ", " + (paired ? "paired" : "unpaired") + ", " + name,
                                    busy: busy, paired: paired, command: command,
                                    enabled: !busy && paired && name === "text" })
            return rows
        }
        function test_send_enabling(data) {
            Driver.setPairs(data.paired ? 1 : 0)
            Driver.setBusy(data.busy ? "กำลังอ่านข้อเสนอ…" : undefined)
            App.s.command = data.command
            compare(item("sendButton").enabled, data.enabled)
            compare(item("editReload").enabled, !data.busy && data.paired)
            compare(item("busyNote").visible, data.busy)
        }

        function test_ctrl_return_data() {
            return [
                { tag: "sends from the editor", command: "ตัดช่วงเงียบ", busy: undefined, sent: 1 },
                { tag: "blanks: nothing", command: "  \n ", busy: undefined, sent: 0 },
                { tag: "busy: nothing", command: "ตัดช่วงเงียบ", busy: "กำลังอ่านข้อเสนอ…", sent: 0 },
            ]
        }
        function test_ctrl_return(data) {
            readyToSend()
            App.s.command = data.command
            Driver.setBusy(data.busy)
            const editor = item("commandEditor")
            editor.forceActiveFocus()
            editor.cursorPosition = editor.length
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            if (data.sent > 0) {
                tryVerify(() => callsOf("run_edit").length === 1, 2000)
                compare(App.s.command, "", "emptied after the phone took it")
            } else {
                wait(50)
                compare(callsOf("run_edit").length, 0)
                compare(App.s.command, data.command, "the key types nothing either")
            }
        }

        function test_send_parameters_data() {
            return [
                { tag: "defaults", mayCut: false, copyFirst: false },
                { tag: "both boxes", mayCut: true, copyFirst: true },
                { tag: "copy only", mayCut: false, copyFirst: true },
            ]
        }
        function test_send_parameters(data) {
            readyToSend()
            App.s.mayCut = false
            App.s.copyFirst = false
            if (data.mayCut) mouseClick(item("mayCutCheck"))
            if (data.copyFirst) mouseClick(item("copyFirstCheck"))
            compare(App.s.mayCut, data.mayCut)
            compare(App.s.copyFirst, data.copyFirst)
            App.s.command = "  ตัดช่วงเงียบ\n"
            mouseClick(item("sendButton"))
            tryVerify(() => callsOf("list_proposals").length === 1, 2000)
            compare(callsOf("run_edit").map(c => c.params), [{
                command: "ตัดช่วงเงียบ", on_computer: false, changes_cut: data.mayCut, copy_first: data.copyFirst
            }])
        }

        function test_checkboxes_follow_the_model() {
            App.s.mayCut = true
            App.s.copyFirst = false
            compare(item("mayCutCheck").checked, true)
            compare(item("copyFirstCheck").checked, false)
            mouseClick(item("copyFirstCheck"))
            compare(App.s.copyFirst, true)
            App.s.copyFirst = false
            compare(item("copyFirstCheck").checked, false, "the binding survives a click")
        }

        function test_ai_line_data() {
            return [
                { tag: "phone key", computer: false, warn: false,
                  text: "ใช้คีย์ API ที่ใส่ไว้ในแอปบนมือถือ · คิดเงินตามการใช้จากเครดิตของคีย์นั้น" },
                { tag: "computer without Claude Code", computer: true, warn: true,
                  text: "ไม่พบ Claude Code ในคอมเครื่องนี้ · ติดตั้งและล็อกอินก่อน หรือเลือก คีย์ API ในมือถือ" },
            ]
        }
        function test_ai_line(data) {
            mouseClick(item(data.computer ? "aiSource-computer" : "aiSource-phone"))
            compare(App.s.useComputer, data.computer)
            compare(item("aiLine").text, data.text)
            sameColor(item("aiLine").color, data.warn ? QL.warn : QL.text3)
        }

        function test_resolve_parameters_data() {
            return [
                { tag: "accept row 3 of three", button: "accept-3", params: { accept: [3] } },
                { tag: "reject row 1", button: "reject-1", params: { reject: [1] } },
                { tag: "accept all", button: "acceptAll", params: { accept: "all" } },
                { tag: "reject all", button: "rejectAll", params: { reject: "all" } },
            ]
        }
        function test_resolve_parameters(data) {
            Driver.setPairs(1)
            Driver.setWaiting(["ใส่หัวข้อ", "ตัดช่วงเงียบ", "เพิ่มซับ"])
            Driver.answer("resolve_proposals", "รับแล้ว")
            settle()
            mouseClick(item(data.button))
            tryVerify(() => callsOf("resolve_proposals").length === 1, 2000)
            compare(callsOf("resolve_proposals")[0].params, data.params)
        }

        function test_answer_box_data() {
            return [
                { tag: "computer thinker", note: "ใส่หัวข้อแล้ว", ok: true, by: "คิดด้วย: Claude Code (แผนรายเดือน)",
                  label: true, symbol: "desktopcomputer", tone: QL.ok, noteColor: QL.text },
                { tag: "key thinker", note: "ใส่หัวข้อแล้ว", ok: true, by: "คิดด้วย: คีย์ API ในมือถือ",
                  label: true, symbol: "key", tone: QL.warn, noteColor: QL.text },
                { tag: "no thinker", note: "รับแล้ว", ok: true, by: undefined, label: false, noteColor: QL.text },
                { tag: "failure hides the thinker", note: "มือถือปฏิเสธ", ok: false, by: "คิดด้วย: Claude Code (แผนรายเดือน)",
                  label: false, noteColor: QL.warn },
            ]
        }
        function test_answer_box(data) {
            Driver.setBoxNote(data.note, data.ok)
            Driver.setThoughtBy(data.by)
            verify(item("answerBox").visible)
            compare(item("boxNote").text, data.note)
            sameColor(item("boxNote").color, data.noteColor, "note")
            compare(item("boxNote").readOnly, true)
            compare(item("boxNote").selectByMouse, true)
            const label = item("thoughtBy")
            compare(label.visible, data.label)
            if (data.label) {
                compare(item("thoughtByText").text, data.by)
                sameColor(item("thoughtByText").color, data.tone, "label")
                compare(item("thoughtBySymbol").text, QL.symbols[data.symbol])
                sameColor(item("thoughtBySymbol").color, data.tone, "symbol")
            }
        }

        function test_answer_box_hidden_without_note() {
            Driver.setThoughtBy("คิดด้วย: Claude Code (แผนรายเดือน)")
            compare(item("answerBox").visible, false)
        }

        function test_waiting_list() {
            const parts = ["waitingHeader", "acceptAll", "rejectAll", "waitingFootnote"]
            for (const name of parts) compare(item(name).visible, false, name + " with nothing waiting")
            compare(findChild(card, "proposal-1"), null)
            Driver.setWaiting(["ใส่หัวข้อเปิดเรื่อง", "ตัดช่วงที่พูดซ้ำ 0:12–0:18"])
            for (const name of parts) compare(item(name).visible, true, name)
            compare(item("waitingHeader").text, "ข้อเสนอที่รออยู่ 2 รายการ")
            compare(item("waitingFootnote").text, "รับแล้วงานเปลี่ยนในแอปทันที (กดย้อนกลับในแอปได้) · ผลลัพธ์ดูที่จอมือถือ")
            compare(findChild(item("proposal-2"), "reject-2").text, "ไม่เอา")
            compare(findChild(item("proposal-1"), "accept-1").text, "รับ")
            compare(findChild(card, "proposal-3"), null)
            Driver.setWaiting([])
            compare(item("waitingHeader").visible, false)
            compare(findChild(card, "proposal-1"), null)
        }

        // How many pixels the spinner changes clearly on what lies under it
        // (a grab takes the whole window: grabImage reads an item's place in
        // its parent as if it were in the window).
        function spinnerPixels(spinner) {
            const at = spinner.mapToItem(root, 0, 0)
            const drawn = grabImage(root)
            // Hidden in place, so nothing else moves.
            spinner.opacity = 0
            waitForRendering(spinner.parent)
            const bare = grabImage(root)
            spinner.opacity = 1
            let seen = 0
            for (let x = at.x; x < at.x + spinner.width; ++x)
                for (let y = at.y; y < at.y + spinner.height; ++y) {
                    const a = drawn.pixel(x, y)
                    const b = bare.pixel(x, y)
                    if (Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) > 0.3) ++seen
                }
            return seen
        }
        function test_busy_spinner_shows() {
            card.visible = false
            const framed = createTemporaryObject(paletteMaker, root)
            Driver.setBusy("AI กำลังคิดตามคำสั่ง… (อาจใช้เวลาเป็นนาที)")
            waitForRendering(framed)
            const note = findChild(framed, "busyNote")
            verify(note.visible)
            const spinner = findChild(note, "busySpinner")
            verify(spinner)
            verify(spinner.contentItem.width >= 12, "drawn " + spinner.contentItem.width + " wide")
            // It fades in as it starts.
            tryCompare(spinner.contentItem, "opacity", 1)
            waitForRendering(framed)
            verify(spinnerPixels(spinner) > 10, "the spinner stands out from the card")
        }

        function test_busy_disables_every_proposal_button() {
            Driver.setPairs(1)
            Driver.setWaiting(["หนึ่ง", "สอง", "สาม"])
            Driver.answer("resolve_proposals", "รับแล้ว")
            Driver.setBusy("กำลังส่งไปที่แอป…")
            settle()
            const buttons = ["acceptAll", "rejectAll", "accept-1", "reject-1", "accept-2", "reject-2", "accept-3", "reject-3"]
            for (const name of buttons) {
                compare(item(name).enabled, false, name)
                mouseClick(item(name))
            }
            compare(item("sendButton").enabled, false)
            compare(item("busyNote").visible, true)
            wait(50)
            compare(Driver.calls().length, 0)
            Driver.setBusy(undefined)
            for (const name of buttons) compare(item(name).enabled, true, name)
        }
    }
}
