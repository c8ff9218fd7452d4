import QtQuick
import QtTest
import Quillora.Link

// The whole window: routing by the page setting, the sidebar's badges and
// dots, the update banner and the caption question.
Item {
    id: root
    width: 1180
    height: 820

    Component { id: windowMaker; LinkWindow { width: 1180; height: 820 } }

    TestCase {
        name: "Window"
        when: windowShown

        property var win

        function init() {
            Driver.reset()
            win = createTemporaryObject(windowMaker, root)
            verify(win)
            waitForRendering(win)
        }

        function visibleItem(name) {
            const item = findChild(win, name)
            verify(item, "no item " + name)
            return item
        }
        function selectedRows() {
            const out = []
            for (const page of ["projects", "edit", "templates", "layouts", "phone", "computer", "programs", "update"])
                if (findChild(win, "nav-" + page).selected) out.push(page)
            return out
        }

        function test_routing_data() {
            return [
                { tag: "projects", raw: "projects", page: "projects", title: "", subtitle: "" },
                { tag: "edit", raw: "edit", page: "edit", title: "สั่งแก้ด้วย AI",
                  subtitle: "พิมพ์คำสั่ง แล้ว AI ส่งงานแก้เข้าเป็นข้อเสนอในแอป" },
                { tag: "templates", raw: "templates", page: "templates", title: "Template",
                  subtitle: "แต่งโปรเจกต์ที่เลือกตามแบบ หรือให้ Claude Code ออกแบบแบบใหม่", picked: true },
                { tag: "layouts", raw: "layouts", page: "layouts", title: "ชุดการจัดวาง",
                  subtitle: "โลโก้ พาดหัว ซับ คำเด่น รูปสินค้า อยู่ตรงไหนของจอ", picked: true },
                { tag: "phone", raw: "phone", page: "phone", title: "iPhone / iPad",
                  subtitle: "จับคู่และทดสอบการเชื่อมกับแอป Quillora" },
                { tag: "computer", raw: "computer", page: "computer", title: "AI บนคอม",
                  subtitle: "ให้คอมเครื่องนี้คิดงาน AI แทนคีย์ API ในมือถือ" },
                { tag: "programs", raw: "programs", page: "programs", title: "โปรแกรม AI",
                  subtitle: "สั่งงานแอปจากช่องแชทของโปรแกรม AI บนคอมเครื่องนี้" },
                { tag: "update", raw: "update", page: "update", title: "อัปเดต",
                  subtitle: "รุ่นของ Quillora Link บนคอมเครื่องนี้", noBanner: true },
                { tag: "unknown", raw: "Projects", page: "projects", title: "", subtitle: "" },
            ]
        }
        function test_routing(data) {
            Driver.setUpdate("1.4", "")
            App.pageRaw = data.raw
            compare(App.pageRaw, data.raw, "the stored text stays as it was")
            compare(selectedRows(), [data.page])
            const head = visibleItem("pageHead")
            compare(head.visible, data.title !== "")
            if (data.title !== "") {
                compare(findChild(head, "pageTitle").text, data.title)
                compare(findChild(head, "pageSubtitle").text, data.subtitle)
            }
            compare(findChild(win, "pickedText").visible, data.picked === true)
            compare(visibleItem("updateBanner").visible, data.noBanner !== true)
            compare(visibleItem("footer").visible, true)
        }

        function test_navigation_writes_the_setting() {
            mouseClick(findChild(win, "nav-layouts"))
            compare(App.pageRaw, "layouts")
            compare(selectedRows(), ["layouts"])
        }

        function test_another_page_opens_at_its_top() {
            App.pageRaw = "templates"
            win.height = 400
            const flick = visibleItem("pageScroll").contentItem
            tryVerify(() => flick.contentHeight > flick.height + 200, 5000, "the page is taller than the window")
            flick.contentY = 200
            App.pageRaw = "templates"
            compare(flick.contentY, 200, "the same page keeps its place")
            mouseClick(findChild(win, "nav-phone"))
            compare(flick.contentY, 0)
        }

        function test_badges() {
            const projects = findChild(findChild(win, "nav-projects"), "badge")
            compare(projects.visible, false, "no badge for no projects")
            const rows = []
            for (let i = 0; i < 12; ++i) rows.push({ id: "p" + i })
            Driver.setProjects(rows)
            compare(projects.visible, true)
            compare(projects.text, "12")
            Driver.setWaiting(["a", "b"])
            compare(findChild(findChild(win, "nav-edit"), "badge").text, "2")
        }

        function test_dots() {
            const dot = name => findChild(findChild(win, "nav-" + name), "dot")
            compare(dot("phone").color, QL.warn)
            Driver.setPairs(1)
            Driver.setReachable(true)
            compare(dot("phone").color, QL.ok)
            compare(dot("computer").color, QL.warn, "worker off")
            compare(dot("programs").color, QL.text3, "grey, never orange, with no entry")
            Driver.setInstalledPrograms(1)
            compare(dot("programs").color, QL.ok)
            compare(dot("update").visible, false)
            Driver.setUpdate("2.0", "")
            compare(dot("update").visible, true)
            compare(dot("update").color, QL.warn)
        }

        function test_banner_text() {
            Driver.setUpdate("1.4", "")
            const banner = findChild(visibleItem("updateBanner"), "bannerText")
            compare(banner.text, "มี Quillora Link รุ่นใหม่ 1.4")
            Driver.setUpdate("1.5", "แก้บั๊ก")
            compare(banner.text, "มี Quillora Link รุ่นใหม่ 1.5 · แก้บั๊ก")
        }

        function test_banner_set_aside() {
            Driver.setUpdate("1.4", "")
            const laterButton = findChild(visibleItem("updateBanner"), "bannerLater")
            mouseClick(laterButton)
            compare(visibleItem("updateBanner").visible, false)
            compare(findChild(findChild(win, "nav-update"), "dot").visible, true, "the dot stays")
        }

        function test_caption_question_data() {
            return [
                { tag: "follow", button: "captionFollow", sent: "follow" },
                { tag: "stay", button: "captionStay", sent: "stay" },
                { tag: "cancel", button: "captionCancel", sent: "" },
            ]
        }
        function test_caption_question(data) {
            Driver.setPairs(1)
            Driver.setCaptionQuestion("ซับ 3 อันจะค้าง", "all", undefined)
            const dialog = findChild(win, "captionDialog")
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "captionText").text, "ซับ 3 อันจะค้าง")
            mouseClick(findChild(dialog.contentItem, data.button))
            tryCompare(dialog, "visible", false)
            compare(App.s.captionQuestion, undefined)
            const resolves = () => Driver.calls().filter(c => c.method === "resolve_proposals")
            if (data.sent === "") {
                wait(50)
                compare(resolves().length, 0)
            } else {
                tryVerify(() => resolves().length === 1)
                const calls = resolves()
                compare(calls[0].params, { accept: "all", captions: data.sent })
            }
        }

        function test_caption_question_escape_sends_nothing() {
            Driver.setCaptionQuestion("ซับจะค้าง", [2], undefined)
            const dialog = findChild(win, "captionDialog")
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(App.s.captionQuestion, undefined)
            compare(Driver.calls().length, 0)
        }
    }
}
