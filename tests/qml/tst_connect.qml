import QtQuick
import QtTest
import Quillora.Link

// The phone, computer, programs and update cards in the whole window: what
// they show for the model's values, and that each control reaches the model
// with the right thing. Browses find only what a test names and nothing can
// be reached, so no test sends anything to a network.
Item {
    id: root
    width: 1180
    height: 820

    Component { id: windowMaker; LinkWindow { width: 1180; height: 820 } }

    readonly property string noPhone: "หาแอป Quillora ไม่เจอ · ในแอปเปิดโปรเจกต์ กด ⋯ › เชื่อมกับคอม แล้วเปิดสวิตช์ และให้อยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้"
    readonly property string codeNote: "รหัสมี 12 ตัว ตามที่แอปแสดง เช่น ABCD-EFGH-JKMN"
    readonly property string notFound: "ไม่พบ Claude Code ในคอมเครื่องนี้ (ติดตั้งและล็อกอินก่อน: claude.com/product/claude-code)"

    TestCase {
        name: "Connect"
        when: windowShown

        property var win

        function init() {
            Driver.reset()
            win = createTemporaryObject(windowMaker, root)
            verify(win)
        }

        function item(name) {
            const found = findChild(win, name)
            verify(found, "no item " + name)
            return found
        }
        function show(page) {
            App.select(page)
            waitForRendering(win)
        }
        function doneMark(card) {
            const mark = findChild(item(card), "doneMark")
            return mark.visible ? (Qt.colorEqual(mark.color, QL.ok) ? "done" : "dashed") : "none"
        }
        // Colours as drawn: texts keep 8 bits a channel.
        function sameTone(actual, expected, message) {
            compare(String(actual), String(expected), message)
        }
        // Clicks an item once the layouts it sits in have placed it.
        function click(name) {
            const target = typeof name === "string" ? item(name) : name
            const chain = []
            for (let p = target; p; p = p.parent) chain.unshift(p)
            for (const p of chain) waitForItemPolished(p)
            mouseClick(target)
        }
        function typeText(text) {
            for (const c of text) keyClick(c)
        }
        // The log lines without their "HH:mm:ss  " time.
        function logLines() {
            return item("workerLog").text.split("\n").map(line => line.slice(10))
        }

        // ---- Phone card ----

        function test_phone_card_data() {
            return [
                { tag: "nothing found, no pair", devices: [], pairs: 0, reachable: false,
                  label: "ยังไม่เจอแอป Quillora ในเครือข่าย", tone: QL.warn, pairTitle: "จับคู่", tests: false, mark: "dashed" },
                { tag: "two found", devices: ["iPhone ของนก", "iPad ห้องตัด"], pairs: 0, reachable: false,
                  label: "เจอ: iPhone ของนก, iPad ห้องตัด", tone: QL.ok, pairTitle: "จับคู่", tests: false, mark: "dashed" },
                { tag: "paired, phone away", devices: [], pairs: 1, reachable: false,
                  label: "ยังไม่เจอแอป Quillora ในเครือข่าย", tone: QL.warn, pairTitle: "จับคู่เครื่องเพิ่ม", tests: true, mark: "dashed" },
                { tag: "paired and reachable", devices: ["iPhone ของนก"], pairs: 2, reachable: true,
                  label: "เจอ: iPhone ของนก", tone: QL.ok, pairTitle: "จับคู่เครื่องเพิ่ม", tests: true, mark: "done" },
                { tag: "paired while busy", devices: ["iPhone ของนก"], pairs: 1, reachable: true, busy: "กำลังทดสอบ…",
                  label: "เจอ: iPhone ของนก", tone: QL.ok, pairTitle: "จับคู่เครื่องเพิ่ม", tests: false, mark: "done" },
            ]
        }
        function test_phone_card(data) {
            show("phone")
            Driver.setDevices(data.devices)
            Driver.setPairs(data.pairs)
            Driver.setReachable(data.reachable)
            Driver.setBusy(data.busy)
            const label = item("devicesLabel")
            compare(label.text, data.label)
            sameTone(label.color, data.tone)
            compare(item("pairButton").text, data.pairTitle)
            compare(item("testButton").enabled, data.tests)
            compare(item("testProposalButton").enabled, data.tests)
            compare(item("lookAgain").enabled, true, "looking is never held back")
            compare(doneMark("phoneCard"), data.mark)
            for (let i = 0; i < data.pairs; ++i) {
                const forget = item("forget-pair-" + i)
                compare(forget.visible, true)
                compare(forget.text, "ลืมเครื่องนี้")
                compare(forget.danger, true)
                compare(findChild(forget.parent, "pairLabel").text, "จับคู่แล้ว: " + App.s.pairs[i].device)
            }
            compare(findChild(win, "forget-pair-" + data.pairs), null, "one row per pair")
        }

        function test_look_again_data() {
            return [
                { tag: "idle", busy: undefined },
                { tag: "while another action runs", busy: "กำลังทดสอบ…" },
            ]
        }
        function test_look_again(data) {
            show("phone")
            Driver.setBusy(data.busy)
            Driver.setFound(["iPhone ของนก", "iPad ห้องตัด"])
            click("lookAgain")
            tryCompare(item("devicesLabel"), "text", "เจอ: iPhone ของนก, iPad ห้องตัด")
            compare(Driver.browses(), 1)
            Driver.setFound([])
            click("lookAgain")
            tryCompare(item("devicesLabel"), "text", "ยังไม่เจอแอป Quillora ในเครือข่าย")
        }

        function test_pair_data() {
            return [
                { tag: "Return in the field", how: "return" },
                { tag: "Enter on the keypad", how: "enter" },
                { tag: "the pair button", how: "button" },
            ]
        }
        function test_pair(data) {
            show("phone")
            const field = item("codeField")
            click(field)
            typeText("abcd-efgh-jkmn")
            compare(App.s.code, "abcd-efgh-jkmn", "typing writes the model's code")
            compare(item("pairButton").enabled, true)
            if (data.how === "return") keyClick(Qt.Key_Return)
            else if (data.how === "enter") keyClick(Qt.Key_Enter)
            else click("pairButton")
            // With no phone found the pairing ends here, having sent nothing.
            tryCompare(App.s, "pairNote", noPhone)
            compare(Driver.browses(), 1)
            compare(App.s.busy, undefined)
            compare(Driver.calls().length, 0)
            const note = item("pairNote")
            compare(note.visible, true)
            compare(note.text, noPhone)
            sameTone(note.color, QL.warn)
        }

        function test_pair_does_nothing_while_busy_data() {
            return [
                { tag: "Return", how: "return" },
                { tag: "button", how: "button" },
            ]
        }
        function test_pair_does_nothing_while_busy(data) {
            show("phone")
            App.s.code = "ABCD-EFGH-JKMN"
            Driver.setBusy("กำลังทดสอบ…")
            const button = item("pairButton")
            compare(button.enabled, false)
            if (data.how === "return") {
                item("codeField").forceActiveFocus()
                keyClick(Qt.Key_Return)
            } else {
                click(button)
            }
            wait(50)
            compare(Driver.browses(), 0)
            compare(App.s.pairNote, undefined)
            compare(App.s.busy, "กำลังทดสอบ…")
            compare(App.s.code, "ABCD-EFGH-JKMN")
        }

        function test_empty_code_disables_the_button_but_return_still_pairs() {
            show("phone")
            const button = item("pairButton")
            compare(button.enabled, false)
            click(button)
            wait(50)
            compare(App.s.pairNote, undefined, "a disabled button does nothing")
            item("codeField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            // The pairing itself says what is wrong with the code.
            tryCompare(App.s, "pairNote", codeNote)
            compare(Driver.browses(), 0)
            sameTone(item("pairNote").color, QL.warn)
        }

        function test_code_field_and_model_follow_each_other() {
            show("phone")
            const field = item("codeField")
            compare(field.Accessible.name, "รหัส 12 ตัวจากจอแอป เช่น ABCD-EFGH-JKMN")
            compare(field.placeholderText, field.Accessible.name)
            compare(field.font.family, QL.monoFamily)
            App.s.code = "WXYZ"
            compare(field.text, "WXYZ")
            click(field)
            keyClick(Qt.Key_End)
            typeText("5")
            compare(App.s.code, "WXYZ5")
            // A successful pairing empties the code: the field must follow
            // after the user has typed in it.
            App.s.code = ""
            compare(field.text, "")
            compare(item("pairButton").enabled, false)
        }

        function test_pair_note_colour_data() {
            return [
                { tag: "paired", note: "จับคู่กับ iPhone ของนก แล้ว", tone: QL.ok },
                { tag: "failed", note: "จับคู่ไม่ได้: ต่อไม่ได้", tone: QL.warn },
                { tag: "bad code", note: codeNote, tone: QL.warn },
                { tag: "names the phone later", note: "ลองใหม่ จับคู่กับ iPhone", tone: QL.warn },
            ]
        }
        function test_pair_note_colour(data) {
            show("phone")
            compare(item("pairNote").visible, false)
            Driver.setPairNote(data.note)
            const note = item("pairNote")
            compare(note.visible, true)
            compare(note.text, data.note)
            sameTone(note.color, data.tone)
        }

        function test_forget_removes_that_pair_data() {
            return [
                { tag: "first", forget: 0, left: ["pair-1", "pair-2"] },
                { tag: "middle", forget: 1, left: ["pair-0", "pair-2"] },
                { tag: "last", forget: 2, left: ["pair-0", "pair-1"] },
            ]
        }
        function test_forget_removes_that_pair(data) {
            show("phone")
            Driver.storePairs(3)
            click("forget-pair-" + data.forget)
            compare(App.s.pairs.map(p => p.id), data.left)
            compare(findChild(win, "forget-pair-" + data.forget), null)
            for (const id of data.left) compare(item("forget-" + id).visible, true)
        }

        function test_connection_test_data() {
            return [
                { tag: "test", button: "testButton" },
                { tag: "test proposal", button: "testProposalButton" },
            ]
        }
        function test_connection_test(data) {
            show("phone")
            Driver.storePairs(1)
            compare(findChild(win, "testNote").visible, false)
            click(data.button)
            // The test opens a connection of its own: nothing goes through
            // the shared call path, and it fails here without a phone.
            tryCompare(App.s, "testOK", false)
            compare(App.s.busy, undefined)
            verify(Driver.browses() >= 1, "it looked for the phone")
            compare(Driver.calls().length, 0)
            const note = item("testNote")
            compare(note.visible, true)
            compare(note.text, App.s.testNote)
            verify(note.text !== "")
            sameTone(note.color, QL.warn)
        }

        function test_test_note_colour_data() {
            return [
                { tag: "ok", ok: true, tone: QL.text2 },
                { tag: "failed", ok: false, tone: QL.warn },
                { tag: "unknown", ok: undefined, tone: QL.warn },
            ]
        }
        function test_test_note_colour(data) {
            show("phone")
            Driver.setTestNote("โปรเจกต์ 3 อัน\nคลิป 12 อัน", data.ok)
            const note = item("testNote")
            compare(note.visible, true)
            compare(note.text, "โปรเจกต์ 3 อัน\nคลิป 12 อัน")
            sameTone(note.color, data.tone)
            compare(note.readOnly, true)
            compare(note.selectByMouse, true)
        }

        // ---- Computer card ----

        function test_worker_switch_without_claude_code_data() {
            return [ { tag: "mouse", key: false }, { tag: "keyboard", key: true } ]
        }
        function test_worker_switch_without_claude_code(data) {
            show("computer")
            const sw = item("workerSwitch")
            compare(sw.checked, false)
            compare(item("workerStatus").text, "ปิดอยู่")
            if (data.key) {
                sw.forceActiveFocus()
                keyClick(Qt.Key_Space)
            } else {
                click(sw)
            }
            // The worker stays off and says why; the switch shows it.
            compare(App.worker.status, notFound)
            compare(App.worker.isOn, false)
            compare(sw.checked, false)
            compare(item("workerStatus").text, notFound)
            sameTone(item("workerStatus").color, QL.text3)
            compare(doneMark("computerCard"), "dashed")
        }

        function test_worker_switch_on_and_off_data() {
            return [ { tag: "mouse", key: false }, { tag: "keyboard", key: true } ]
        }
        function test_worker_switch_on_and_off(data) {
            show("computer")
            Driver.setClaudeFound(true)
            const sw = item("workerSwitch")
            const flip = () => {
                if (data.key) {
                    sw.forceActiveFocus()
                    keyClick(Qt.Key_Space)
                } else {
                    click(sw)
                }
            }
            flip()
            compare(App.worker.isOn, true)
            compare(sw.checked, true)
            // On, but no phone to work for: not ready.
            verify(!App.worker.status.startsWith("พร้อม"), App.worker.status)
            compare(item("workerStatus").text, App.worker.status)
            sameTone(item("workerStatus").color, QL.text3)
            compare(doneMark("computerCard"), "dashed")
            flip()
            compare(App.worker.isOn, false)
            compare(sw.checked, false)
            compare(item("workerStatus").text, "ปิดอยู่")
        }

        function test_worker_switch_follows_the_worker() {
            show("computer")
            Driver.setClaudeFound(true)
            const sw = item("workerSwitch")
            click(sw)
            compare(sw.checked, true)
            // Switched off elsewhere (the start button, a reset).
            Driver.setClaudeFound(false)
            compare(sw.checked, false)
            App.setWorkerOn(false)
            compare(sw.checked, false)
            compare(sw.text, "ให้คอมเครื่องนี้คิดงาน AI ด้วย Claude Code")
        }

        function test_worker_log_data() {
            return [
                { tag: "empty", count: 0, shown: [] },
                { tag: "three", count: 3, shown: ["บรรทัด 3", "บรรทัด 2", "บรรทัด 1"] },
                { tag: "six", count: 6, shown: ["บรรทัด 6", "บรรทัด 5", "บรรทัด 4", "บรรทัด 3", "บรรทัด 2", "บรรทัด 1"] },
                { tag: "ten", count: 10, shown: ["บรรทัด 10", "บรรทัด 9", "บรรทัด 8", "บรรทัด 7", "บรรทัด 6", "บรรทัด 5"] },
            ]
        }
        function test_worker_log(data) {
            show("computer")
            for (let i = 1; i <= data.count; ++i) Driver.noteWorker("บรรทัด " + i)
            const log = item("workerLog")
            compare(log.visible, data.count > 0)
            if (data.count === 0) return
            compare(logLines(), data.shown)
            compare(log.font.family, QL.monoFamily)
            compare(log.readOnly, true)
            compare(log.selectByMouse, true)
        }

        // ---- Programs card ----

        function test_program_rows_data() {
            return [
                { tag: "neither program used here", claude: false, codex: false,
                  status: ["ไม่พบโปรแกรมนี้ในคอมเครื่องนี้", "ไม่พบโปรแกรมนี้ในคอมเครื่องนี้"], enabled: [false, false] },
                { tag: "Claude Desktop only", claude: true, codex: false,
                  status: ["ติดตั้งแล้วให้ปิด Claude (Ctrl+Q) แล้วเปิดใหม่ 1 ครั้ง", "ไม่พบโปรแกรมนี้ในคอมเครื่องนี้"],
                  enabled: [true, false] },
                { tag: "Codex only", claude: false, codex: true,
                  status: ["ไม่พบโปรแกรมนี้ในคอมเครื่องนี้", "ยังไม่ได้ทดสอบกับ Codex จริง"], enabled: [false, true] },
            ]
        }
        function test_program_rows(data) {
            show("programs")
            Driver.setProgramFolders(data.claude, data.codex)
            const names = ["Claude Desktop", "Codex (OpenAI)"]
            for (let i = 0; i < 2; ++i) {
                const install = item("install-" + i)
                compare(install.visible, true)
                compare(install.text, "ติดตั้งให้")
                compare(install.enabled, data.enabled[i])
                compare(install.danger, false)
                compare(item("remove-" + i).visible, false)
                const row = install.parent
                compare(findChild(row, "programName").text, names[i])
                compare(findChild(row, "programStatus").text, data.status[i])
            }
            compare(findChild(win, "install-2"), null)
            compare(doneMark("programsCard"), "dashed")
            compare(item("programNote").visible, false)
            compare(item("programsHint").text,
                    "แล้วพิมพ์สั่งในโปรแกรมนั้น เช่น “ใช้ quillora-ios ดูโปรเจกต์บน iPhone แล้วใส่หัวข้อเปิดเรื่องให้หน่อย” · ไฟล์ตั้งค่าเดิมถูกสำรองไว้ข้างกันก่อนแก้")
        }

        function test_install_and_remove_reach_the_rows_program_data() {
            return [
                { tag: "Claude Desktop", index: 0, name: "Claude Desktop",
                  note: "ติดตั้งแล้วให้ปิด Claude (Ctrl+Q) แล้วเปิดใหม่ 1 ครั้ง" },
                { tag: "Codex", index: 1, name: "Codex (OpenAI)", note: "ยังไม่ได้ทดสอบกับ Codex จริง" },
            ]
        }
        function test_install_and_remove_reach_the_rows_program(data) {
            show("programs")
            Driver.setProgramFolders(true, true)
            const other = 1 - data.index
            click("install-" + data.index)
            compare(App.s.programNote, "ติดตั้งให้ " + data.name + " แล้ว · " + data.note)
            compare(item("programNote").text, App.s.programNote)
            compare(App.s.programs[data.index].installed, true)
            compare(App.s.programs[other].installed, false, "only the row's own program")
            verify(Driver.fileText(App.s.programs[data.index].file).includes("quillora-ios"))
            compare(Driver.fileText(App.s.programs[other].file), "")
            const remove = item("remove-" + data.index)
            compare(remove.visible, true)
            compare(remove.text, "เอาออก")
            compare(remove.danger, true)
            compare(item("install-" + data.index).visible, false)
            compare(item("install-" + other).visible, true)
            compare(findChild(remove.parent, "programStatus").text, "ติดตั้งแล้ว · " + data.note)
            compare(doneMark("programsCard"), "done")

            click(remove)
            compare(App.s.programNote, "เอาออกจาก " + data.name + " แล้ว")
            compare(App.s.programs[data.index].installed, false)
            verify(!Driver.fileText(App.s.programs[data.index].file).includes("quillora-ios"))
            compare(item("install-" + data.index).visible, true)
            compare(item("remove-" + data.index).visible, false)
            compare(doneMark("programsCard"), "dashed")
        }

        // ---- Update card ----

        function test_update_card_data() {
            return [
                { tag: "nothing known", version: "", notes: "", text: "" },
                { tag: "a release with notes", version: "1.4", notes: "แก้บั๊กการจับคู่", text: "มีรุ่นใหม่ 1.4\nแก้บั๊กการจับคู่" },
                { tag: "a release without notes", version: "2.0.1", notes: "", text: "มีรุ่นใหม่ 2.0.1" },
            ]
        }
        function test_update_card(data) {
            show("update")
            if (data.version !== "") Driver.setUpdate(data.version, data.notes)
            const known = data.version !== ""
            compare(item("versionLine").text, App.versionLine)
            verify(App.versionLine.startsWith("รุ่นที่ใช้อยู่: Beta "), App.versionLine)
            const release = item("newRelease")
            compare(release.visible, known)
            compare(item("howToUpdate").visible, known)
            compare(item("downloadButton").visible, known)
            if (known) {
                compare(release.text, data.text)
                sameTone(release.color, QL.warn)
                compare(item("downloadButton").text, "ดาวน์โหลดรุ่นใหม่")
                compare(item("downloadButton").enabled, true)
                compare(item("howToUpdate").text,
                        "กดดาวน์โหลด แล้วติดตั้งแพ็กเกจที่ได้แทนรุ่นเดิม · ปิด Quillora Link ก่อนติดตั้ง")
            }
            compare(doneMark("updateCard"), known ? "dashed" : "done")
            compare(item("checkNow").text, "เช็คตอนนี้")
            compare(item("checkNow").enabled, true)
            compare(item("updateNote").visible, false)
            // The host of the site in use (a loopback one in these tests).
            compare(App.siteHost, "127.0.0.1")
            compare(item("privacyLine").text, "แอปถาม 127.0.0.1 วันละครั้งว่ามีรุ่นใหม่ไหม · ไม่ส่งข้อมูลของคอมเครื่องนี้ · แอป Quillora บน iPhone / iPad อัปเดตผ่าน App Store")
        }

        function test_download_opens_the_release_page() {
            show("update")
            Driver.setUpdate("1.4", "")
            Driver.setBusy("กำลังจับคู่…")
            click("downloadButton")
            compare(Driver.opened(), ["https://link.quillora.app/download"])
        }

        function test_check_now_data() {
            return [
                { tag: "idle", busy: undefined },
                { tag: "while another action runs", busy: "กำลังจับคู่…" },
            ]
        }
        function test_check_now(data) {
            show("update")
            Driver.setBusy(data.busy)
            click("checkNow")
            compare(App.s.updateNote, "กำลังเช็ค…")
            compare(item("updateNote").visible, true)
            // The test's site is a closed port on loopback.
            tryCompare(item("updateNote"), "text", "เช็คไม่ได้ · ต่ออินเทอร์เน็ตแล้วลองใหม่", 5000)
            sameTone(item("updateNote").color, QL.text2)
        }

        // ---- Fit ----

        // Every visible piece of the card lies inside it and no label is cut.
        function checkFits(card, at) {
            const pending = [card]
            while (pending.length > 0) {
                const it = pending.pop()
                for (let i = 0; i < it.children.length; ++i) {
                    const child = it.children[i]
                    if (!child.visible || child.width <= 0) continue
                    const p = child.mapToItem(card, 0, 0)
                    verify(p.x >= -0.5 && p.x + child.width <= card.width + 0.5,
                           at + ": " + (child.objectName || child.text || child) + " spans " + p.x + ".." + (p.x + child.width)
                           + " in a card " + card.width + " wide")
                    // Texts and read-only text boxes: elided, or wider than their room.
                    if (child.truncated !== undefined || child.readOnly === true) {
                        verify(!child.truncated, at + ": elided text " + child.text)
                        verify(child.contentWidth <= child.width + 0.5,
                               at + ": text " + child.contentWidth + " wide in " + child.width + ": " + child.text)
                    }
                    pending.push(child)
                }
            }
        }

        function test_nothing_is_cut_data() {
            return [
                { tag: "phone 980", page: "phone", card: "phoneCard", width: 980, height: 700 },
                { tag: "phone 1180", page: "phone", card: "phoneCard", width: 1180, height: 820 },
                { tag: "computer 980", page: "computer", card: "computerCard", width: 980, height: 700 },
                { tag: "programs 980", page: "programs", card: "programsCard", width: 980, height: 700 },
                { tag: "update 980", page: "update", card: "updateCard", width: 980, height: 700 },
                { tag: "update 1180", page: "update", card: "updateCard", width: 1180, height: 820 },
            ]
        }
        function test_nothing_is_cut(data) {
            win.width = data.width
            win.height = data.height
            Driver.setDevices(["iPhone ของนก", "iPad Pro 13 นิ้ว ห้องตัดต่อ"])
            Driver.storePairs(2)
            Driver.setReachable(true)
            Driver.setPairNote(noPhone)
            Driver.setTestNote("ทำไม่ได้: ต่อไม่ได้ ยาวมากพอที่จะต้องขึ้นบรรทัดใหม่ในกล่องนี้ เพราะข้อความจากมือถืออาจยาวเท่าไรก็ได้ ไม่มีใครรู้", false)
            Driver.setClaudeFound(false)
            App.setWorkerOn(true)
            for (let i = 1; i <= 8; ++i) Driver.noteWorker("รับงาน ถอดเสียงและวางแผน · โปรเจกต์ทดสอบ " + i)
            Driver.setProgramFolders(true, false)
            Driver.setUpdate("1.4", "แก้บั๊กการจับคู่ และทำให้หน้าต่างเปิดเร็วขึ้นบนเครื่องที่มีโปรเจกต์เยอะ")
            Driver.setUpdateNote("ยังไม่มีประกาศรุ่นใหม่บนเว็บ · รุ่นที่ใช้อยู่ 1.0 (2)")
            Driver.setProgramNote("อ่านไฟล์ตั้งค่าของ Claude ไม่ได้ จึงไม่ได้แก้ (/home/someone-with-a-long-name/.config/Claude/claude_desktop_config.json)")
            show(data.page)
            checkFits(item(data.card), data.tag)
        }
    }
}
