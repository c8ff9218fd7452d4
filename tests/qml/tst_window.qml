import QtQuick
import QtTest
import Quillora.Link

// The whole window: routing by the page setting, the sidebar's badges and
// dots, the update banner, the page header, the caption question, and
// keyboard focus kept in view.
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
            Driver.resetTemplates()
            win = createTemporaryObject(windowMaker, root)
            verify(win)
            waitForRendering(win)
        }

        function visibleItem(name, within) {
            const item = findChild(within || win, name)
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

        function test_only_the_update_banner_stops_at_two_lines() {
            win.width = 980
            win.height = 700
            Driver.setUpdate("1.4", "แก้การจับคู่ที่หลุดบ่อย เพิ่มการตัดหลายคลิป ปรับซับให้ตรงจังหวะ ".repeat(6))
            waitForRendering(win)
            const text = findChild(visibleItem("updateBanner"), "bannerText")
            tryVerify(() => text.lineCount === 2, 5000, "lines: " + text.lineCount)
            verify(text.truncated, "the rest is cut")
        }

        // The pill's text on the title's baseline; only the projects page
        // holds its subtitle to one line. The longest pill text at the
        // smallest window leaves the subtitles little room.
        function test_page_header_data() {
            return [
                { tag: "projects", page: "projects", head: "projectsHead", oneLine: true },
                { tag: "edit", page: "edit", head: "pageHead" },
                { tag: "templates", page: "templates", head: "pageHead" },
                { tag: "layouts", page: "layouts", head: "pageHead" },
                { tag: "phone", page: "phone", head: "pageHead" },
                { tag: "computer", page: "computer", head: "pageHead" },
                { tag: "programs", page: "programs", head: "pageHead" },
                { tag: "update", page: "update", head: "pageHead" },
            ]
        }
        function test_page_header(data) {
            win.width = 980
            win.height = 700
            Driver.setPairs(1)
            App.pageRaw = data.page
            waitForRendering(win)
            const head = visibleItem(data.head)
            verify(head.visible)
            const title = findChild(head, "pageTitle")
            const subtitle = findChild(head, "pageSubtitle")
            const pill = findChild(head, "statusText")
            compare(pill.text, "ต่อกับแอปไม่ได้ · เปิดแอปบนมือถือค้างไว้")
            const baseline = it => it.mapToItem(head, 0, it.baselineOffset).y
            tryVerify(() => Math.abs(baseline(pill) - baseline(title)) < 1, 5000,
                      "pill " + baseline(pill) + ", title " + baseline(title))
            fuzzyCompare(baseline(subtitle), baseline(title), 1)
            if (data.oneLine) {
                compare(subtitle.lineCount, 1)
            } else {
                compare(subtitle.truncated, false, "the whole subtitle shows")
                const pillBox = visibleItem("statusPill", head)
                verify(subtitle.x + subtitle.width <= pillBox.x, "the subtitle keeps clear of the pill")
            }
        }

        function test_the_wordmark_is_heavy() {
            compare(visibleItem("wordmark").font.weight, Font.ExtraBold)
        }

        // No cap of its own: a name takes the row's room, then wraps.
        function test_picked_line_shows_the_whole_name_data() {
            return [
                { tag: "wider than 600", width: 1180, from: 620, lines: 1 },
                { tag: "wider than the row", width: 980, from: 1400 },
            ]
        }
        function test_picked_line_shows_the_whole_name(data) {
            win.width = data.width
            App.pageRaw = "layouts"
            const text = visibleItem("pickedText")
            // The shortest name of repeated words at least that wide.
            for (let words = 1; text.implicitWidth < data.from; ++words) {
                Driver.setProjects([{ id: "a", name: "รีวิวร้านกาแฟริมทาง ".repeat(words).trim() }])
                Driver.setPicked("a")
            }
            waitForRendering(win)
            const change = visibleItem("changePicked")
            const page = visibleItem("pageScroll")
            if (data.lines === 1) {
                tryVerify(() => text.lineCount === 1 && text.width > 600, 5000, "width " + text.width)
            } else {
                tryVerify(() => text.lineCount > 1, 5000, "lines: " + text.lineCount)
            }
            compare(text.truncated, false)
            verify(text.x + text.width <= change.x, "the button follows the text")
            verify(change.mapToItem(page, change.width, 0).x <= page.width, "the button stays in the page")
        }

        // Text inputs show the ring every focused control shows.
        function test_text_inputs_show_the_focus_ring_data() {
            return [
                { tag: "pairing code", page: "phone", input: "codeField" },
                { tag: "idea editor", page: "templates", input: "ideaEditor", frame: "ideaFrame" },
                { tag: "command", page: "edit", input: "commandEditor", frame: "commandFrame" },
            ]
        }
        function test_text_inputs_show_the_focus_ring(data) {
            App.pageRaw = data.page
            waitForRendering(win)
            const input = visibleItem(data.input)
            const frame = data.frame ? visibleItem(data.frame) : input.background
            compare(frame.border.width, 1)
            compare(frame.border.color, QL.strokeHi)
            input.forceActiveFocus()
            compare(frame.border.width, 2)
            compare(frame.border.color, QL.accentInk)
        }

        // --- Keyboard focus stays in view ---

        // Whether item lies wholly inside the visible part of area.
        function inView(item, area) {
            const r = item.mapToItem(area, 0, 0, item.width, item.height)
            return r.y >= -0.5 && r.y + r.height <= area.height + 0.5 && r.x >= -0.5 && r.x + r.width <= area.width + 0.5
        }
        // Tabs until the control of that name (or that control) has the
        // focus; a gallery builds its tiles as they come.
        function tabTo(target, key, modifiers) {
            const found = () => typeof target === "string" ? findChild(win, target) : target
            for (let i = 0; i < 120 && !(found() && found().activeFocus); ++i)
                keyClick(key || Qt.Key_Tab, modifiers || Qt.NoModifier)
            verify(found() && found().activeFocus, "Tab reaches " + (found() ? found().objectName : target))
            return found()
        }
        function manyProjects() {
            const rows = []
            for (let i = 0; i < 12; ++i) rows.push({ id: "p" + i, name: "โปรเจกต์ " + i, length: "0:30" })
            Driver.setProjects(rows)
        }
        function templateGroups() {
            const items = []
            for (let i = 0; i < 12; ++i)
                items.push({ id: "t" + i, name: "แบบที่ " + i, blurb: "เปิดด้วยราคา แล้วตัดเร็ว", meta: "30 วิ", chips: ["ราคา"] })
            return [{ name: "ขายของ", items: items }]
        }

        function test_tab_scrolls_the_page_to_the_focus_data() {
            return [
                { tag: "a tile of the second row", page: "projects", target: "tile-p5" },
                { tag: "the last tile", page: "projects", target: "tile-p11" },
                { tag: "a slider of the layout editor", page: "layouts", target: "slider-captions-scale" },
                { tag: "the last part's switch in the layout editor", page: "layouts", target: "partSwitch-captions" },
                { tag: "a tile deep in the template gallery", page: "templates", target: "templateTile-t10",
                  within: "gallery" },
                { tag: "the idea editor under the gallery", page: "templates", target: "ideaEditor" },
            ]
        }
        function test_tab_scrolls_the_page_to_the_focus(data) {
            win.width = 980
            win.height = 700
            Driver.setPairs(1)
            Driver.setReachable(true)
            manyProjects()
            Driver.setTemplateGroups(templateGroups())
            Driver.setLayouts([{ id: "L1", name: "แนวตั้ง", parts: ["โลโก้"] }])
            verify(Driver.setLayoutForm(JSON.stringify({ id: "L1", name: "แนวตั้ง", parts: [
                { key: "logo", label: "โลโก้", on: true, x: 0.2, y: 0.1, scale: 0.5, min: 0.2, max: 2 },
                { key: "headline", label: "พาดหัว", on: true, x: 0.5, y: 0.3, scale: 1.25 },
                { key: "keyword", label: "คำเด่น", on: true, x: 0.5, y: 0.6, scale: 1 },
                { key: "captions", label: "ซับ", on: true, x: 0.5, y: 0.8, scale: 1 }] }), true))
            App.pageRaw = data.page
            waitForRendering(win)
            const page = visibleItem("pageScroll")
            const inner = data.within ? visibleItem(data.within) : page
            // Tiles are placed once the page is laid out, which a busy
            // machine may not have done by the first rendering.
            tryVerify(() => {
                const before = findChild(win, data.target)
                return !before || !inView(before, page) || !inView(before, inner)
            }, 5000, "starts out of sight")

            findChild(win, "nav-" + data.page).forceActiveFocus()
            const target = tabTo(data.target)
            tryVerify(() => inView(target, inner), 5000, "inside its own scrolling area")
            tryVerify(() => inView(target, page), 5000, "inside the page column")
            // Just enough: the control stands near the bottom edge, not at the top.
            const r = target.mapToItem(page, 0, 0, target.width, target.height)
            verify(page.height - (r.y + r.height) < 40, "scrolled no further than needed: " + r.y)
        }

        // The gallery scrolls on its own, inside the page column.
        function test_tab_brings_each_template_tile_into_view() {
            win.height = 700
            Driver.setTemplateGroups(templateGroups())
            App.pageRaw = "templates"
            waitForRendering(win)
            const page = visibleItem("pageScroll")
            const gallery = visibleItem("gallery")
            visibleItem("templateTile-t0").forceActiveFocus()
            for (let i = 1; i < 12; ++i) {
                keyClick(Qt.Key_Tab)
                const tile = findChild(win, "templateTile-t" + i)
                verify(tile && tile.activeFocus, "tile " + i + " has the focus")
                tryVerify(() => inView(tile, gallery) && inView(tile, page), 5000, "tile " + i + " shows")
            }
            keyClick(Qt.Key_Space)
            compare(App.s.templatePick, "t11")
        }

        function test_shift_tab_scrolls_back_up() {
            win.height = 700
            Driver.setPairs(1)
            manyProjects()
            App.pageRaw = "projects"
            waitForRendering(win)
            const page = visibleItem("pageScroll")
            const first = visibleItem("tile-p0")
            findChild(win, "nav-projects").forceActiveFocus()
            tabTo(visibleItem("tile-p11"))
            tryVerify(() => inView(visibleItem("tile-p11"), page), 5000)
            tabTo(first, Qt.Key_Backtab, Qt.ShiftModifier)
            tryVerify(() => inView(first, page), 5000, "the first tile is shown again")
        }

        function test_a_click_scrolls_nothing() {
            win.height = 700
            Driver.setPairs(1)
            manyProjects()
            App.pageRaw = "projects"
            waitForRendering(win)
            const flick = visibleItem("pageScroll").contentItem
            const tile = visibleItem("tile-p0")
            // The tile's top edge just under the page column's bottom edge.
            const r = tile.mapToItem(flick, 0, 0)
            flick.contentY = Math.max(0, flick.contentY + r.y - flick.height + 30)
            const before = flick.contentY
            mouseClick(tile, tile.width / 2, 10)
            tryVerify(() => tile.activeFocus, 5000, "the click gives the tile focus")
            compare(App.s.picked, "p0")
            wait(50) // a scroll would come on the next turn of the event loop
            compare(flick.contentY, before)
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
