import QtQuick
import QtTest
import Quillora.Link

// The projects page: its banners, the start cards, the recent row, the empty
// texts and the poster tiles with their grid.
Item {
    id: root
    width: 1180
    height: 2400

    // 680: the page column's content width at the smallest window.
    Component { id: pageMaker; ProjectsPage { width: 680 } }

    TestCase {
        name: "Projects"
        when: windowShown

        property var page

        readonly property string wifiText: "ต่อกับแอปไม่ได้ · เปิด Quillora บนมือถือค้างไว้ และอยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้"
        readonly property var twoProjects: [
            { id: "a", name: "รีวิวกาแฟ", open: true, length: "0:42", detail: "3 คลิป · 12 ธ.ค." },
            { id: "b", name: "เที่ยวเชียงใหม่", open: false, length: "", detail: "" },
        ]

        function init() {
            Driver.reset()
            page = createTemporaryObject(pageMaker, root)
            verify(page)
            waitForRendering(page)
        }

        function item(name, within) {
            const found = findChild(within || page, name)
            verify(found, "no item " + name)
            return found
        }
        // The colour drawn at x, y of an item (grabbing the whole scene: the
        // grab of one item misplaces nested items).
        function pixelOf(target, x, y) {
            waitForItemPolished(page)
            const at = target.mapToItem(root, x, y)
            return String(grabImage(root).pixel(Math.round(at.x), Math.round(at.y)))
        }
        // The visible texts under an item that are drawn cut short.
        function cutTexts(under) {
            const out = []
            const visit = it => {
                if (!it.visible) return
                if (it.truncated === true) out.push(it.text)
                for (let i = 0; i < it.children.length; ++i) visit(it.children[i])
            }
            visit(under)
            return out
        }
        function sameColour(actual, expected, message) {
            // As text: translucent colours keep more precision than they show.
            verify(String(actual) === String(Qt.color(expected)), (message || "") + ": " + actual + " is not " + expected)
        }
        function bannerText(name) {
            return item("bannerText", item(name)).text
        }

        function test_banners_data() {
            return [
                { tag: "no pair", pairs: 0, reachable: false, notLinked: "ยังไม่ได้จับคู่กับ iPhone / iPad" },
                { tag: "no pair, phone answered before", pairs: 0, reachable: true,
                  notLinked: "ยังไม่ได้จับคู่กับ iPhone / iPad" },
                { tag: "paired, phone not answering", pairs: 1, reachable: false, notLinked: wifiText },
                { tag: "linked", pairs: 2, reachable: true, notLinked: "" },
                { tag: "linked, phone working", pairs: 1, reachable: true, notLinked: "", work: "ถอดเสียง 40%",
                  workText: "มือถือกำลังทำงาน: ถอดเสียง 40% · ดูต่อที่จอมือถือ" },
                { tag: "not linked, phone working", pairs: 1, reachable: false, notLinked: wifiText, work: "ตัดคลิป",
                  workText: "มือถือกำลังทำงาน: ตัดคลิป · ดูต่อที่จอมือถือ" },
            ]
        }
        function test_banners(data) {
            Driver.setPairs(data.pairs)
            Driver.setReachable(data.reachable)
            Driver.setWork(data.work)
            const notLinked = item("notLinkedBanner"), work = item("workBanner")
            compare(notLinked.visible, data.notLinked !== "")
            if (data.notLinked !== "") compare(bannerText("notLinkedBanner"), data.notLinked)
            compare(work.visible, data.work !== undefined)
            if (data.work !== undefined) compare(bannerText("workBanner"), data.workText)
            compare(findChild(work, "toPhonePage"), null, "only the not-linked banner has a button")
            if (notLinked.visible && work.visible) {
                waitForRendering(page)
                verify(notLinked.y < work.y, "the not-linked banner comes first")
            }
        }

        // Unlike the update banner, these show their whole text.
        function test_a_long_work_text_shows_whole() {
            Driver.setPairs(1)
            Driver.setReachable(true)
            Driver.setWork("ถอดเสียงคลิปยาวของโปรเจกต์รีวิวกาแฟ ขั้นที่สองจากสาม แล้ววางแผนตัดเป็นหลายคลิปสั้นตามหัวข้อที่พูด ".repeat(3))
            const text = item("bannerText", item("workBanner"))
            tryVerify(() => text.lineCount > 2, 5000, "lines: " + text.lineCount)
            compare(text.truncated, false)
            verify(text.text.endsWith(" · ดูต่อที่จอมือถือ"))
        }

        function test_the_trust_line_wraps_on_a_narrow_page() {
            page.width = 300
            const line = item("trustLine")
            tryVerify(() => line.lineCount > 1, 5000, "lines: " + line.lineCount)
            compare(line.truncated, false)
            const reload = item("reloadButton")
            verify(line.x + line.width <= reload.x, "beside the reload button")
        }

        function test_banner_button_leads_to_the_phone_page() {
            mouseClick(item("toPhonePage"))
            compare(App.pageRaw, "phone")
        }

        function test_reload_enabling_data() {
            return [
                { tag: "no pair", pairs: 0, busy: undefined, enabled: false },
                { tag: "no pair, busy", pairs: 0, busy: "กำลังทำ…", enabled: false },
                { tag: "paired, busy", pairs: 1, busy: "กำลังทำ…", enabled: false },
                { tag: "paired, phone not answering, idle", pairs: 1, busy: undefined, enabled: true },
            ]
        }
        function test_reload_enabling(data) {
            Driver.setPairs(data.pairs)
            Driver.setBusy(data.busy)
            compare(item("reloadButton").enabled, data.enabled)
        }

        function test_reload_reads_the_list() {
            Driver.setPairs(1)
            Driver.answer("projects_json", JSON.stringify({ projects: [
                { id: "x", line: "x", name: "งานใหม่", open: true }, { id: "y", line: "y" }] }))
            mouseClick(item("reloadButton"))
            tryVerify(() => Driver.calls().some(c => c.method === "projects_json"), 2000)
            tryCompare(item("projectCount"), "text", "2")
            verify(item("tile-x").visible)
            verify(item("tile-y").visible)
            compare(item("emptyText").visible, false)
        }

        function test_count_trust_and_empty_texts_data() {
            return [
                { tag: "no pair", pairs: 0, reachable: false, trusted: false, rows: 0,
                  empty: "ต่อกับแอปได้แล้วโปรเจกต์จะขึ้นที่นี่" },
                { tag: "linked, no projects", pairs: 1, reachable: true, trusted: false, rows: 0,
                  empty: "ยังไม่มีโปรเจกต์ในแอป · สร้างในแอปบนมือถือก่อน" },
                { tag: "linked and trusted, projects", pairs: 1, reachable: true, trusted: true, rows: 3, empty: "" },
            ]
        }
        function test_count_trust_and_empty_texts(data) {
            Driver.setPairs(data.pairs)
            Driver.setReachable(data.reachable)
            Driver.setTrusted(data.trusted)
            const rows = []
            for (let i = 0; i < data.rows; ++i) rows.push({ id: "p" + i })
            Driver.setProjects(rows)
            compare(item("projectCount").text, String(data.rows))
            compare(item("trustLine").text, data.trusted ? "คอมเครื่องนี้ได้รับความไว้ใจในแอป เปิดโปรเจกต์อื่นได้เลย"
                                                         : "เลือกโปรเจกต์อื่นแล้วสั่ง มือถือจะถามอนุญาตก่อนเปิด")
            compare(item("emptyText").visible, data.empty !== "")
            if (data.empty !== "") compare(item("emptyText").text, data.empty)
            compare(item("tileGrid").visible, data.rows > 0)
        }

        function test_start_cards_data() {
            return [
                { tag: "many with ai, tap one", mode: "many", length: "ai", tap: "one", after: "60 วิ" },
                { tag: "many with ai, tap by hand", mode: "many", length: "ai", tap: "manual", after: "60 วิ" },
                { tag: "many with ai, tap many", mode: "many", length: "ai", tap: "many", after: "ai" },
                { tag: "one with 30, tap by hand", mode: "one", length: "30 วิ", tap: "manual", after: "30 วิ" },
                { tag: "by hand with 90, tap many", mode: "manual", length: "90 วิ", tap: "many", after: "90 วิ" },
            ]
        }
        function test_start_cards(data) {
            App.s.startMode = data.mode
            App.s.startLength = data.length
            mouseClick(item("startCard-" + data.tap))
            compare(App.s.startMode, data.tap)
            compare(App.s.startLength, data.after)
            for (const mode of ["one", "many", "manual"])
                compare(item("startCard-" + mode).selected, mode === data.tap, mode)
            compare(Driver.calls().length, 0, "nothing goes to the phone")
        }

        function test_start_cards_show_their_whole_text() {
            for (const mode of ["one", "many", "manual"]) {
                const card = item("startCard-" + mode)
                verify(card.height >= 156, mode + " at least 156 high")
                const detail = item("startCardDetail", card)
                compare(detail.truncated, false)
                verify(detail.y + detail.height + card.topPadding <= card.height - card.bottomPadding + 0.5,
                       mode + ": the detail is cut")
                verify(card.y === item("startCard-one").y, "aligned at the top")
            }
        }

        function test_tile_pills_and_texts() {
            Driver.setProjects(twoProjects)
            const a = item("tile-a"), b = item("tile-b")
            compare(item("openPill", a).visible, true)
            compare(item("openPill", a).text, "● บนจอมือถือ")
            compare(item("openPill", a).color, QL.ok)
            compare(item("lengthPill", a).visible, true)
            compare(item("lengthPill", a).text, "0:42")
            verify(item("openPill", a).x < item("lengthPill", a).x, "green at the left, white at the right")
            compare(item("openPill", b).visible, false)
            compare(item("lengthPill", b).visible, false)
            compare(item("tileName", a).text, "รีวิวกาแฟ")
            compare(item("tileDetail", a).text, "3 คลิป · 12 ธ.ค.")
            compare(item("tileName", a).lineCount, 1)
        }

        function test_tile_selection_data() {
            return [
                { tag: "none", picked: undefined, selected: "" },
                { tag: "a", picked: "a", selected: "a" },
                { tag: "no longer listed", picked: "gone", selected: "" },
            ]
        }
        function test_tile_selection(data) {
            Driver.setProjects(twoProjects)
            Driver.setPicked(data.picked)
            for (const id of ["a", "b"]) {
                const border = item("posterBorder", item("tile-" + id))
                const on = id === data.selected
                compare(border.border.color, on ? QL.accent : QL.strokeHi, id)
                compare(border.border.width, on ? 2.5 : 1, id)
            }
        }

        function test_a_click_picks_the_tile() {
            Driver.setProjects(twoProjects)
            Driver.setPicked("a")
            mouseClick(item("tile-b"))
            compare(App.s.picked, "b")
            compare(item("posterBorder", item("tile-b")).border.color, QL.accent)
            compare(item("posterBorder", item("tile-a")).border.color, QL.strokeHi)
            compare(Driver.calls().length, 0, "nothing goes to the phone")
        }

        function test_a_poster_replaces_the_placeholder() {
            Driver.setProjects(twoProjects)
            const a = item("tile-a")
            compare(item("posterPlaceholder", a).visible, true)
            compare(item("posterImage", a).visible, false)
            Driver.setPoster("a", "#ff0000")
            tryCompare(item("posterPlaceholder", a), "visible", false)
            compare(item("posterImage", a).visible, true)
            compare(item("posterPlaceholder", item("tile-b")).visible, true, "the other tile keeps its placeholder")
            const area = item("posterArea", a)
            compare(pixelOf(area, area.width / 2, area.height / 2), "#ff0000", "the picture shows")
            verify(pixelOf(area, 1, 1) !== "#ff0000", "the corner is rounded off")
            // A new picture of the same project replaces the first.
            Driver.setPoster("a", "#0000ff")
            tryVerify(() => pixelOf(area, area.width / 2, area.height / 2) === "#0000ff", 2000)
        }

        function test_the_tiles_keep_across_refreshes() {
            Driver.setProjects(twoProjects)
            const a = item("tile-a")
            const changed = twoProjects.slice()
            changed[1] = { id: "b", name: "เที่ยวเชียงราย", open: false, length: "1:10", detail: "" }
            Driver.setProjects(changed)
            verify(item("tile-a") === a, "an unchanged row keeps its tile")
            compare(item("tileName", item("tile-b")).text, "เที่ยวเชียงราย")
        }

        function test_grid_columns_data() {
            return [
                { tag: "smallest window", width: 680, columns: 4 },
                { tag: "default window", width: 882, columns: 5 },
                { tag: "widest column", width: 1128, columns: 6 },
                { tag: "two columns at most 200", width: 460, columns: 2 },
                { tag: "one column at most 200", width: 300, columns: 1 },
            ]
        }
        function test_grid_columns(data) {
            page.width = data.width
            const rows = []
            for (let i = 0; i < 7; ++i) rows.push({ id: "t" + i, name: "โปรเจกต์ " + i, open: i === 0, length: "0:3" + i })
            Driver.setProjects(rows)
            waitForRendering(page)
            const grid = item("tileGrid")
            compare(grid.columns, data.columns)
            const first = item("tile-t0")
            verify(first.width >= 150 && first.width <= 200, "column width " + first.width)
            // Each poster keeps 9:16 at any column width.
            const area = item("posterArea", first)
            verify(Math.abs(area.height - area.width * 16 / 9) <= 0.5, "poster " + area.width + "x" + area.height)
            const second = item("tile-t1")
            if (data.columns > 1) {
                fuzzyCompare(second.x - first.x - first.width, 14, 0.5)
                compare(second.y, first.y)
            }
            const below = item("tile-t" + data.columns)
            fuzzyCompare(below.y - first.y - first.height, 16, 0.5)
            for (let i = 0; i < 7; ++i) {
                const tile = item("tile-t" + i)
                verify(tile.mapToItem(page, tile.width, 0).x <= page.width + 0.5, "tile " + i + " overflows")
            }
        }

        function test_nothing_overflows_at_the_smallest_width() {
            Driver.setPairs(1)
            Driver.setWork("ถอดเสียงคลิปยาวของโปรเจกต์รีวิวกาแฟ ขั้นที่สองจากสาม")
            Driver.setProjects(twoProjects)
            App.s.startMode = "many"
            waitForRendering(page)
            for (const name of ["recentRow", "startCards"]) {
                const row = item(name)
                const shown = []
                for (let i = 0; i < row.children.length; ++i)
                    if (row.children[i].visible && row.children[i].width > 0) shown.push(row.children[i])
                for (let i = 0; i < shown.length; ++i) {
                    verify(shown[i].x >= 0 && shown[i].x + shown[i].width <= row.width + 0.5, name + " item " + i + " out")
                    if (i > 0) verify(shown[i].x >= shown[i - 1].x + shown[i - 1].width, name + " item " + i + " overlaps")
                }
            }
            compare(cutTexts(page), [], "texts cut short")
            for (let i = 0; i < page.children.length; ++i) {
                const child = page.children[i]
                if (child.visible) verify(child.x + child.width <= page.width + 0.5, "page child " + i + " overflows")
            }
        }
    }
}
