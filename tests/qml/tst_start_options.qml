import QtQuick
import QtTest
import Quillora.Link

// The start options card: rows and checkboxes per mode, the controls and
// what they write, the start button's label, enabling and what it sends.
Item {
    id: root
    width: 1180
    height: 820

    // The page column's content width at the smallest window.
    Component { id: cardMaker; StartOptions { width: 680 } }

    TestCase {
        name: "StartOptions"
        when: windowShown

        property var card

        readonly property string offNote: "คอมเครื่องนี้ยังคิดงานไม่ได้ (ปิดอยู่) จึงยังไม่ได้เริ่ม · ถ้าจะใช้คีย์ API ในมือถือ เลือก คีย์ API ในมือถือ ที่ AI ที่คิด"
        readonly property string listAnswer: JSON.stringify({ projects: [{ id: "p1", line: "p1", name: "งานแรก", open: true }] })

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
        // A phone that starts jobs, with one open project picked.
        function readyToStart() {
            Driver.setPairs(1)
            Driver.setReachable(true)
            Driver.setProjects([{ id: "p1", name: "งานแรก", open: true }])
            Driver.setPicked("p1")
            Driver.answer("run_start", "เริ่มตัดแล้ว")
            Driver.answer("projects_json", listAnswer)
        }
        // The visible texts under an item that are drawn cut short.
        function cutTexts(under) {
            const out = []
            const visit = it => {
                if (!it.visible) return
                if (it.truncated === true) out.push(it.text)
                for (let i = 0; i < it.children.length; ++i) visit(it.children[i])
                if (it.contentItem && it.contentItem.parent !== it) visit(it.contentItem)
            }
            visit(under)
            return out
        }
        function sameColour(actual, expected, message) {
            // As text: translucent colours keep more precision than they show.
            verify(String(actual) === String(Qt.color(expected)), (message || "colour") + ": " + actual + " is not " + expected)
        }
        function startCalls() {
            return Driver.calls().filter(c => c.method === "run_start")
        }

        function test_rows_per_mode_data() {
            return [
                { tag: "one", mode: "one", length: true, aiChip: false, count: false, ai: true,
                  captions: true, keep: true, label: "เริ่ม AI ตัดให้",
                  line: "ขั้นตอนต่อจากนี้ทำบนมือถือ: ถอดเสียง ตรวจตั้งค่าการตัด แล้วตัด · เปิดแอปค้างหน้าจอไว้" },
                { tag: "many", mode: "many", length: true, aiChip: true, count: true, ai: true,
                  captions: true, keep: false, label: "เริ่มแตกเป็น 3 คลิป",
                  line: "ได้เป็นโปรเจกต์ใหม่ในแอป โปรเจกต์ที่เลือกไม่ถูกแก้ · ต้องมี AI (แผนบนคอม หรือคีย์ในมือถือ)" },
                { tag: "manual", mode: "manual", length: false, aiChip: false, count: false, ai: false,
                  captions: false, keep: true, label: "เปิดให้ตัดเอง",
                  line: "ไม่เรียก AI · การตัดเดิมของโปรเจกต์ถูกล้าง (กดย้อนกลับในแอปได้)" },
            ]
        }
        function test_rows_per_mode(data) {
            App.s.startCount = 3
            App.s.startMode = data.mode
            compare(item("lengthRow").visible, data.length)
            for (const value of ["30 วิ", "60 วิ", "90 วิ", "ไม่จำกัด"])
                compare(item("lengthChip-" + value).visible, data.length, value)
            compare(item("lengthChip-ai").visible, data.aiChip)
            compare(item("countRow").visible, data.count)
            compare(item("aiRow").visible, data.ai)
            compare(item("captionsCheck").visible, data.captions)
            compare(item("keepCheck").visible, data.keep)
            compare(item("startButton").text, data.label)
            compare(item("modeLine").text, data.line)
        }

        function test_hidden_rows_keep_their_values() {
            App.s.startMode = "many"
            mouseClick(item("lengthChip-ai"))
            App.s.startMode = "manual"
            compare(App.s.startLength, "ai", "hiding the row leaves the length as it was")
            App.s.startMode = "many"
            compare(item("lengthChip-ai").on, true)
        }

        function test_length_chips_data() {
            return [
                { tag: "30", mode: "one", value: "30 วิ" },
                { tag: "no limit", mode: "one", value: "ไม่จำกัด" },
                { tag: "ai in many", mode: "many", value: "ai" },
            ]
        }
        function test_length_chips(data) {
            App.s.startMode = data.mode
            mouseClick(item("lengthChip-" + data.value))
            compare(App.s.startLength, data.value)
            for (const value of ["30 วิ", "60 วิ", "90 วิ", "ไม่จำกัด", "ai"])
                compare(item("lengthChip-" + value).on, value === data.value, value)
            compare(Driver.calls().length, 0, "nothing goes to the phone")
        }

        function test_button_label_with_count_data() {
            return [
                { tag: "2", count: 2, label: "เริ่มแตกเป็น 2 คลิป", stepper: "2 คลิป" },
                { tag: "3", count: 3, label: "เริ่มแตกเป็น 3 คลิป", stepper: "3 คลิป" },
                { tag: "20", count: 20, label: "เริ่มแตกเป็น 20 คลิป", stepper: "20 คลิป" },
            ]
        }
        function test_button_label_with_count(data) {
            App.s.startMode = "many"
            App.s.startCount = data.count
            compare(item("startButton").text, data.label)
            compare(item("countStepper").displayText, data.stepper)
        }

        function test_stepper_stops_at_its_ends_data() {
            return [
                { tag: "down to 2", from: 3, key: Qt.Key_Down, presses: 3, end: 2 },
                { tag: "up to 20", from: 18, key: Qt.Key_Up, presses: 4, end: 20 },
            ]
        }
        function test_stepper_stops_at_its_ends(data) {
            App.s.startMode = "many"
            App.s.startCount = data.from
            const stepper = item("countStepper")
            stepper.forceActiveFocus()
            const seen = []
            for (let i = 0; i < data.presses; ++i) {
                keyClick(data.key)
                seen.push(App.s.startCount)
            }
            compare(seen[seen.length - 1], data.end)
            compare(seen.filter(n => n === data.end).length, data.presses - Math.abs(data.end - data.from) + 1)
            compare(item("startButton").text, "เริ่มแตกเป็น " + data.end + " คลิป")
        }

        function test_stepper_buttons() {
            App.s.startMode = "many"
            App.s.startCount = 3
            const stepper = item("countStepper")
            // The minus then the plus, at the right end.
            mouseClick(stepper, stepper.width - 30, stepper.height / 2)
            compare(App.s.startCount, 2)
            mouseClick(stepper, stepper.width - 30, stepper.height / 2)
            compare(App.s.startCount, 2)
            mouseClick(stepper, stepper.width - 10, stepper.height / 2)
            compare(App.s.startCount, 3)
        }

        function test_controls_write_only_on_input() {
            // Values the controls cannot show stay as loaded.
            App.s.startMode = "many"
            App.s.startCount = 25
            App.s.startSplit = "chapters"
            waitForRendering(card)
            compare(App.s.startCount, 25)
            compare(App.s.startSplit, "chapters")
            compare(item("splitPicker").currentIndex, -1)
        }

        function test_split_picker() {
            App.s.startMode = "many"
            App.s.startSplit = "versions"
            const picker = item("splitPicker")
            compare(picker.displayText, "หลายเวอร์ชันจากเรื่องเดียว")
            verify(picker.width <= 250, "at most 250 wide, is " + picker.width)
            picker.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(App.s.startSplit, "topics")
            keyClick(Qt.Key_Up)
            compare(App.s.startSplit, "auto")
            compare(picker.displayText, "ให้แอปเลือกจากคลิป")
            compare(Driver.calls().length, 0)
        }

        function test_checkboxes_data() {
            return [
                { tag: "captions", box: "captionsCheck", property: "startCaptions" },
                { tag: "keep", box: "keepCheck", property: "startKeep" },
            ]
        }
        function test_checkboxes(data) {
            App.s.startMode = "one"
            const before = App.s[data.property]
            const box = item(data.box)
            compare(box.checked, before)
            mouseClick(box, 8, box.height / 2)
            compare(App.s[data.property], !before)
            compare(box.checked, !before)
            App.s[data.property] = before
            compare(box.checked, before, "follows the model")
        }

        function test_ai_line_data() {
            return [
                { tag: "computer without Claude Code", computer: true, warn: true,
                  text: "ไม่พบ Claude Code ในคอมเครื่องนี้ · ติดตั้งและล็อกอินก่อน หรือเลือก คีย์ API ในมือถือ" },
                { tag: "phone's key", computer: false, warn: false,
                  text: "ใช้คีย์ API ที่ใส่ไว้ในแอปบนมือถือ · คิดเงินตามการใช้จากเครดิตของคีย์นั้น" },
            ]
        }
        function test_ai_line(data) {
            App.s.startMode = "one"
            App.s.useComputer = !data.computer
            mouseClick(item(data.computer ? "aiSource-computer" : "aiSource-phone"))
            compare(App.s.useComputer, data.computer)
            compare(item("aiLine").text, data.text)
            sameColour(item("aiLine").color, data.warn ? QL.warn : QL.text3)
        }

        function test_start_enabling_data() {
            const rows = []
            for (let mask = 0; mask < 8; ++mask) {
                const busy = (mask & 1) !== 0, paired = (mask & 2) !== 0, picked = (mask & 4) !== 0
                rows.push({ tag: (busy ? "busy" : "idle") + ", " + (paired ? "paired" : "unpaired") + ", "
                                 + (picked ? "picked" : "no pick"),
                            busy: busy, paired: paired, picked: picked, enabled: !busy && paired && picked })
            }
            return rows
        }
        function test_start_enabling(data) {
            Driver.setProjects([{ id: "p1", name: "งานแรก" }])
            Driver.setPairs(data.paired ? 1 : 0)
            Driver.setBusy(data.busy ? "กำลังอ่านรายชื่อโปรเจกต์…" : undefined)
            Driver.setPicked(data.picked ? "p1" : undefined)
            compare(item("startButton").enabled, data.enabled)
            compare(item("busyNote").visible, data.busy)
        }

        function test_project_text_data() {
            return [
                { tag: "listed", picked: "p1", text: "กับ \"งานแรก\"", warn: false, enabled: true },
                { tag: "no longer listed", picked: "gone", text: "เลือกโปรเจกต์ด้านล่างก่อน", warn: true, enabled: true },
                { tag: "none", picked: undefined, text: "เลือกโปรเจกต์ด้านล่างก่อน", warn: true, enabled: false },
            ]
        }
        function test_project_text(data) {
            Driver.setPairs(1)
            Driver.setProjects([{ id: "p1", name: "งานแรก" }])
            Driver.setPicked(data.picked)
            compare(item("startProject").text, data.text)
            sameColour(item("startProject").color, data.warn ? QL.warn : QL.text2)
            compare(item("startProject").truncated, false)
            compare(item("startButton").enabled, data.enabled)
        }

        function test_start_sends_the_options_data() {
            return [
                { tag: "one", mode: "one", computer: false,
                  params: { mode: "one", length: "90 วิ", captions: false, keep_original: true, on_computer: false } },
                { tag: "many", mode: "many", computer: false,
                  params: { mode: "many", length: "90 วิ", captions: false, keep_original: true, on_computer: false,
                            count: 7, split_mode: "versions" } },
                { tag: "manual", mode: "manual", computer: false,
                  params: { mode: "manual", length: "90 วิ", captions: false, keep_original: true, on_computer: false } },
                { tag: "manual with the computer chosen", mode: "manual", computer: true,
                  params: { mode: "manual", length: "90 วิ", captions: false, keep_original: true, on_computer: false } },
            ]
        }
        function test_start_sends_the_options(data) {
            readyToStart()
            App.s.startMode = data.mode
            App.s.useComputer = data.computer
            App.s.startLength = "90 วิ"
            App.s.startCaptions = false
            App.s.startKeep = true
            App.s.startCount = 7
            App.s.startSplit = "versions"
            mouseClick(item("startButton"))
            tryVerify(() => startCalls().length === 1, 2000)
            compare(startCalls()[0].params, data.params)
            compare(App.worker.isOn, false, "the worker is not involved")
            tryCompare(item("startNote"), "text", "เริ่มตัดแล้ว")
            sameColour(item("startNote").color, QL.text)
        }

        function test_computer_that_cannot_think_blocks_the_start() {
            readyToStart()
            App.s.startMode = "one"
            App.s.useComputer = true
            sameColour(item("aiLine").color, QL.warn)
            mouseClick(item("startButton"))
            compare(App.s.startOK, false)
            compare(item("startNote").text, offNote)
            sameColour(item("startNote").color, QL.warn)
            wait(50)
            compare(Driver.calls().length, 0, "nothing is sent")
        }

        function test_result_note_data() {
            return [
                { tag: "none", note: undefined, ok: true },
                { tag: "done", note: "เริ่มแล้ว · ดูที่มือถือ", ok: true },
                { tag: "failed", note: "มือถือไม่ตอบ", ok: false },
            ]
        }
        function test_result_note(data) {
            Driver.setStartNote(data.note, data.ok)
            compare(item("startNoteBox").visible, data.note !== undefined)
            if (data.note === undefined) return
            const note = item("startNote")
            compare(note.text, data.note)
            sameColour(note.color, data.ok ? QL.text : QL.warn)
            compare(note.readOnly, true)
            note.selectAll()
            compare(note.selectedText, data.note, "the note can be selected for copying")
        }

        function test_nothing_overflows_at_the_smallest_width_data() {
            return [ { tag: "one", mode: "one" }, { tag: "many", mode: "many" }, { tag: "manual", mode: "manual" } ]
        }
        function test_nothing_overflows_at_the_smallest_width(data) {
            readyToStart()
            Driver.setBusy("รอกดอนุญาตบนมือถือ…")
            Driver.setStartNote("เริ่มแล้ว", true)
            App.s.startMode = data.mode
            App.s.startCount = 20
            waitForRendering(card)
            for (const name of ["lengthRow", "countRow", "aiRow", "checkRow", "startRow"]) {
                const row = item(name)
                if (!row.visible) continue
                const shown = []
                for (let i = 0; i < row.children.length; ++i)
                    if (row.children[i].visible && row.children[i].width > 0) shown.push(row.children[i])
                for (let i = 0; i < shown.length; ++i) {
                    const child = shown[i]
                    verify(child.x >= 0 && child.x + child.width <= row.width + 0.5,
                           name + " item " + i + " out of its row: " + child.x + "+" + child.width + " > " + row.width)
                    if (i > 0) verify(child.x >= shown[i - 1].x + shown[i - 1].width, name + " item " + i + " overlaps")
                    if (child.truncated !== undefined) compare(child.truncated, false, name + " item " + i + " cut")
                }
            }
            compare(cutTexts(card), [], "texts cut short")
            // A checkbox's label is drawn whole, on one line, inside it.
            for (const name of ["captionsCheck", "keepCheck"]) {
                const box = item(name)
                if (!box.visible) continue
                const label = box.contentItem.children[0]
                compare(label.lineCount, 1, name)
                verify(label.mapToItem(box, label.contentWidth, 0).x <= box.width + 0.5, name + ": the label runs out")
            }
        }
    }
}
