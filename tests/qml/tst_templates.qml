import QtQuick
import QtTest
import Quillora.Link

// The templates card: group chips and gallery, the picked template's
// buttons and what the phone receives from them, and the design section.
Item {
    id: root
    width: 680
    height: 1400

    Component { id: cardMaker; TemplatesCard { width: 680 } }

    readonly property var sample: [
        { name: "ขายของ", items: [
            { id: "sale.price", name: "เปิดด้วยราคา", blurb: "ราคาขึ้นก่อน แล้วตัดเร็ว", meta: "30 วิ · 6 ช็อต",
              chips: ["ราคา", "ตัดเร็ว", "ป้าย", "ตะกร้า", "เสียงเด้ง"], lite: true },
            { id: "sale.review", name: "รีวิวสั้น", blurb: "เล่าจุดเด่นสามข้อ", meta: "45 วิ",
              chips: ["รีวิว", "ซับ", "ป้าย", "ตะกร้า"] },
            { id: "sale.unbox", name: "แกะกล่อง", blurb: "", meta: "", chips: [] } ] },
        { name: "ของฉัน", items: [
            { id: "my.cafe", name: "คาเฟ่ของฉัน", blurb: "เปิดร้านเช้า", meta: "20 วิ", chips: ["คาเฟ่"], mine: true } ] },
        { name: "เล่าเรื่อง", items: [
            { id: "sale.review", name: "รีวิวสั้น", blurb: "เล่าจุดเด่นสามข้อ", meta: "45 วิ", chips: [] } ] }
    ]

    TestCase {
        name: "Templates"
        when: windowShown

        property var card

        function init() {
            Driver.reset()
            Driver.resetTemplates()
            card = createTemporaryObject(cardMaker, root)
            verify(card)
        }

        function item(name) {
            const found = findChild(card, name)
            verify(found, "no item " + name)
            return found
        }
        function shows(name) {
            const found = findChild(card, name)
            return found !== null && found.visible
        }
        function withGallery() {
            Driver.setTemplateGroups(root.sample)
            waitForRendering(card)
        }
        // The headings of the groups the gallery shows, in order.
        function shownGroups() {
            const gallery = item("gallery")
            const out = []
            for (const row of rowsOf(gallery)) {
                const heading = findChild(row, "galleryGroup")
                if (heading && heading.visible) out.push({ y: row.y, text: heading.text })
            }
            return out.sort((a, b) => a.y - b.y).map(h => h.text)
        }
        // The gallery's built rows (a list property is not iterable).
        function rowsOf(gallery) {
            const out = []
            const rows = gallery.contentItem.children
            for (let i = 0; i < rows.length; ++i) out.push(rows[i])
            return out
        }
        function callsOf(method) {
            return Driver.calls().filter(c => c.method === method)
        }
        // A picked project open on the phone, so applying goes straight on.
        function pickOpenProject() {
            Driver.setProjects([{ id: "p1", name: "งานแรก", open: true }])
            Driver.setPicked("p1")
        }

        function test_empty_gallery_data() {
            return [
                { tag: "reachable", reachable: true, text: "กำลังโหลด Template จากแอป…" },
                { tag: "not reachable", reachable: false, text: "ต่อกับแอปได้แล้วรายการ Template จะขึ้นที่นี่" },
            ]
        }
        function test_empty_gallery(data) {
            Driver.setReachable(data.reachable)
            App.s.templatePick = "sale.price"
            Driver.setTemplateNote("แต่งเสร็จแล้ว", true)
            compare(item("emptyGallery").text, data.text)
            verify(shows("emptyGallery"))
            for (const name of ["groupChips", "gallery", "pickedBar"])
                verify(!shows(name), name + " hidden without a gallery")
            for (const name of ["templatesIntro", "templateNote", "ideaEditor", "makeTemplate"])
                verify(shows(name), name + " stays")

            withGallery()
            verify(!shows("emptyGallery"))
            verify(shows("groupChips") && shows("gallery") && shows("pickedBar"))
        }

        function test_group_chips_data() {
            return [
                { tag: "all", choice: undefined, on: ["groupChipAll"], groups: ["ขายของ", "ของฉัน", "เล่าเรื่อง"] },
                { tag: "one", choice: "ของฉัน", on: ["groupChip-ของฉัน"], groups: ["ของฉัน"] },
                { tag: "not in the gallery", choice: "หายไป", on: [], groups: [] },
            ]
        }
        function test_group_chips(data) {
            withGallery()
            App.s.templateGroup = data.choice
            waitForRendering(card)
            const expected = [["groupChipAll", "ทั้งหมด 5"], ["groupChip-ขายของ", "ขายของ 3"],
                              ["groupChip-ของฉัน", "ของฉัน 1"], ["groupChip-เล่าเรื่อง", "เล่าเรื่อง 1"]]
            const on = []
            for (const [name, title] of expected) {
                const chip = item(name)
                compare(chip.text, title, "counts do not follow the choice")
                if (chip.on) on.push(name)
            }
            compare(on, data.on)
            compare(shownGroups(), data.groups)
        }

        function test_group_chip_click_writes_the_choice_data() {
            return [
                { tag: "a group", from: undefined, click: "groupChip-เล่าเรื่อง", to: "เล่าเรื่อง" },
                { tag: "all", from: "ขายของ", click: "groupChipAll", to: undefined },
                { tag: "another group", from: "ขายของ", click: "groupChip-ของฉัน", to: "ของฉัน" },
            ]
        }
        function test_group_chip_click_writes_the_choice(data) {
            withGallery()
            App.s.templateGroup = data.from
            mouseClick(item(data.click))
            compare(App.s.templateGroup, data.to)
            compare(Driver.calls(), [], "the phone is not asked")
        }

        function test_tiles_data() {
            return [
                { tag: "current and lite", id: "sale.price", current: true, lite: true,
                  chips: ["ราคา", "ตัดเร็ว", "ป้าย", "ตะกร้า"] },
                { tag: "four chips", id: "sale.review", current: false, lite: false,
                  chips: ["รีวิว", "ซับ", "ป้าย", "ตะกร้า"] },
                { tag: "bare", id: "sale.unbox", current: false, lite: false, chips: [] },
                { tag: "own", id: "my.cafe", current: false, lite: false, chips: ["คาเฟ่"] },
            ]
        }
        function test_tiles(data) {
            withGallery()
            Driver.setTemplateCurrent("sale.price")
            const tile = item("templateTile-" + data.id)
            compare(findChild(tile, "currentBadge").visible, data.current)
            compare(findChild(tile, "liteBadge").visible, data.lite)
            compare(findChild(tile, "tileChips").chips, data.chips)
            verify(tile.activeFocusOnTab, "reachable by keyboard")
            compare(tile.Accessible.name, tile.item.name)
        }

        function test_picking_marks_every_tile_with_that_id() {
            withGallery()
            App.s.templateGroup = "ขายของ"
            mouseClick(item("templateTile-sale.review"))
            compare(App.s.templatePick, "sale.review")
            App.s.templateGroup = undefined
            waitForRendering(card)
            const gallery = item("gallery")
            const marked = []
            let tiles = 0
            for (const row of rowsOf(gallery))
                for (const cell of row.cells || []) {
                    if (!cell || !cell.item) continue
                    ++tiles
                    const face = findChild(cell.item, "tileFace")
                    if (face.border.width === 2) {
                        verify(Qt.colorEqual(face.border.color, QL.accent))
                        verify(Qt.colorEqual(face.color, QL.alpha(QL.accent, 0.16)))
                        marked.push(cell.item.item.id)
                    } else {
                        compare(face.border.width, 1)
                        verify(Qt.colorEqual(face.color, QL.raised))
                    }
                }
            compare(tiles, 5)
            compare(marked.sort(), ["sale.review", "sale.review"])
            compare(Driver.calls(), [], "picking asks the phone nothing")
        }

        function test_picked_bar_shows_data() {
            return [
                { tag: "nothing picked", pick: undefined, group: undefined, shown: false },
                { tag: "picked", pick: "sale.unbox", group: undefined, shown: true },
                { tag: "picked in a hidden group", pick: "my.cafe", group: "ขายของ", shown: true },
                { tag: "picked id gone", pick: "sale.old", group: undefined, shown: false },
            ]
        }
        function test_picked_bar_shows(data) {
            withGallery()
            App.s.templateGroup = data.group
            App.s.templatePick = data.pick
            compare(shows("pickedBar"), data.shown)
        }

        function test_picked_bar_enabling_data() {
            return [
                { tag: "ready", busy: undefined, pairs: 1, apply: true },
                { tag: "busy", busy: "กำลังทำ…", pairs: 1, apply: false },
                { tag: "no pair", busy: undefined, pairs: 0, apply: false },
                { tag: "busy, no pair", busy: "กำลังทำ…", pairs: 0, apply: false },
            ]
        }
        function test_picked_bar_enabling(data) {
            withGallery()
            Driver.setMyTemplates([{ id: "my.cafe", name: "คาเฟ่ของฉัน" }])
            App.s.templatePick = "my.cafe"
            Driver.setPairs(data.pairs)
            Driver.setBusy(data.busy)
            compare(item("applyTemplate").enabled, data.apply)
            verify(item("baseTemplate").enabled, "the base button stays enabled")
            verify(shows("deleteTemplate"))
            verify(item("deleteTemplate").enabled, "delete stays enabled")
        }

        function test_delete_shows_only_for_a_listed_own_template_data() {
            return [
                { tag: "own and listed", pick: "my.cafe", mine: [{ id: "my.cafe", name: "คาเฟ่" }], shown: true },
                { tag: "own, list not loaded", pick: "my.cafe", mine: [], shown: false },
                { tag: "own, other listed", pick: "my.cafe", mine: [{ id: "my.bar", name: "บาร์" }], shown: false },
                { tag: "listed id, not own", pick: "sale.price", mine: [{ id: "sale.price", name: "ราคา" }], shown: false },
            ]
        }
        function test_delete_shows_only_for_a_listed_own_template(data) {
            withGallery()
            Driver.setMyTemplates(data.mine)
            App.s.templatePick = data.pick
            compare(shows("deleteTemplate"), data.shown)
        }

        function test_apply_sends_the_pick_data() {
            return [
                { tag: "phone thinks", useComputer: false, claude: "/usr/local/bin/claude" },
                { tag: "computer chosen, no Claude Code", useComputer: true, claude: undefined },
            ]
        }
        function test_apply_sends_the_pick(data) {
            withGallery()
            Driver.setPairs(1)
            Driver.setClaude(data.claude)
            pickOpenProject()
            App.s.useComputer = data.useComputer
            App.s.templatePick = "sale.review"
            Driver.answer("apply_template", "กำลังแต่งตามแบบ รีวิวสั้น")
            mouseClick(item("applyTemplate"))
            tryVerify(() => callsOf("apply_template").length === 1, 2000)
            compare(callsOf("apply_template")[0].params, { id: "sale.review", on_computer: false })
            verify(!App.worker.isOn, "the worker stays off")
            tryCompare(item("templateNote"), "text", "กำลังแต่งตามแบบ รีวิวสั้น", 2000)
            verify(Qt.colorEqual(item("templateNote").color, QL.ok))
        }

        function test_delete_unpicks_then_deletes() {
            withGallery()
            Driver.setPairs(1)
            Driver.setMyTemplates([{ id: "my.cafe", name: "คาเฟ่ของฉัน" }])
            App.s.templatePick = "my.cafe"
            mouseClick(item("deleteTemplate"))
            compare(App.s.templatePick, undefined)
            verify(!shows("pickedBar"), "the bar goes at once")
            tryVerify(() => callsOf("templates_json").length === 1, 2000)
            compare(Driver.calls().map(c => c.method), ["delete_template", "templates_mine", "templates_json"])
            compare(callsOf("delete_template")[0].params, { id: "my.cafe" })
        }

        function test_base_button_replaces_the_idea() {
            withGallery()
            App.s.templateIdea = "ที่พิมพ์ไว้"
            App.s.templatePick = "sale.review"
            mouseClick(item("baseTemplate"))
            const expected = "ทำแบบ \"รีวิวสั้น\" (เล่าจุดเด่นสามข้อ) แต่ปรับเป็น: "
            compare(App.s.templateIdea, expected)
            compare(item("ideaEditor").text, expected)
            verify(!shows("ideaPlaceholder"))
            compare(Driver.calls(), [])
        }

        function test_design_enabling_data() {
            const rows = []
            for (const idea of [["empty", ""], ["blanks", "  \n\t "], ["text", "  รีวิวร้านกาแฟ\n"]])
                for (const busy of [undefined, "กำลังทำ…"])
                    for (const claude of [undefined, "/usr/local/bin/claude"])
                        rows.push({ tag: idea[0] + (busy ? ", busy" : "") + (claude ? ", Claude Code" : ", no Claude Code"),
                                    idea: idea[1], busy: busy, claude: claude,
                                    enabled: idea[0] === "text" && !busy && claude !== undefined })
            rows.push({ tag: "text, Claude Code, no pair", idea: "รีวิว", busy: undefined,
                        claude: "/usr/local/bin/claude", pairs: 0, enabled: false })
            return rows
        }
        function test_design_enabling(data) {
            Driver.setPairs(data.pairs === undefined ? 1 : data.pairs)
            Driver.setBusy(data.busy)
            Driver.setClaude(data.claude)
            App.s.templateIdea = data.idea
            compare(item("makeTemplate").enabled, data.enabled)
            compare(shows("claudeMissing"), data.claude === undefined)
            compare(item("claudeMissing").text, "ต้องมี Claude Code ในคอมเครื่องนี้")
            compare(shows("ideaPlaceholder"), data.idea === "", "the hint only over an exactly empty idea")
            compare(item("ideaEditor").text, data.idea)
        }

        function test_typing_writes_the_idea_and_design_asks_for_examples() {
            Driver.setPairs(1)
            Driver.setClaude("/nonexistent/claude")
            const editor = item("ideaEditor")
            compare(editor.Accessible.name, item("ideaPlaceholder").text)
            mouseClick(editor)
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_A)
            compare(App.s.templateIdea, "ca")
            verify(!shows("ideaPlaceholder"))
            verify(item("makeTemplate").enabled)
            // Unanswered: the phone refuses, and the card says why.
            mouseClick(item("makeTemplate"))
            tryVerify(() => App.s.templateNote !== undefined, 2000)
            compare(Driver.calls().map(c => c.method), ["template_examples"])
            compare(item("templateNote").text, "no answer in this test")
            verify(Qt.colorEqual(item("templateNote").color, QL.warn))
            compare(App.s.templateIdea, "ca", "a failed design keeps the idea")
        }

        function test_note_data() {
            return [
                { tag: "none", note: undefined, ok: true },
                { tag: "ok", note: "ส่ง Template เข้าแอปแล้ว", ok: true },
                { tag: "failed", note: "แอปไม่รับ Template ที่ได้: ไม่มี beats", ok: false },
            ]
        }
        function test_note(data) {
            Driver.setTemplateNote(data.note, data.ok)
            compare(shows("templateNote"), data.note !== undefined)
            if (data.note === undefined) return
            compare(item("templateNote").text, data.note)
            compare(item("templateNote").textFormat, TextEdit.PlainText)
            verify(Qt.colorEqual(item("templateNote").color, data.ok ? QL.ok : QL.warn))
        }

        function test_gallery_stays_within_its_height_and_builds_what_shows() {
            const many = []
            for (let i = 0; i < 40; ++i)
                many.push({ id: "t" + i, name: "แบบที่ " + i, blurb: "คำอธิบาย", meta: "30 วิ", chips: ["ก", "ข"] })
            Driver.setTemplateGroups([{ name: "ทั้งหมด", items: many }])
            waitForRendering(card)
            compare(item("gallery").height, 420)
            verify(findChild(card, "templateTile-t0"))
            compare(findChild(card, "templateTile-t39"), null, "far tiles are not built")

            Driver.setTemplateGroups([{ name: "สั้น", items: many.slice(0, 2) }])
            waitForRendering(card)
            const gallery = item("gallery")
            verify(gallery.height < 420)
            compare(gallery.height, gallery.contentHeight, "a short gallery is not cut")
        }

        // The bounds are the editor's own; the frame adds its padding.
        function test_idea_editor_height_data() {
            return [
                { tag: "empty", lines: 0, editor: 60 },
                { tag: "four lines", lines: 4 },
                { tag: "many lines", lines: 12, editor: 110 },
            ]
        }
        function test_idea_editor_height(data) {
            App.s.templateIdea = Array(data.lines).fill("บรรทัด").join("\n")
            const editor = item("ideaEditor")
            const frame = item("ideaFrame")
            const own = data.editor ?? editor.implicitHeight
            if (data.editor === undefined) verify(own > 60 && own < 110, "between the bounds: " + own)
            tryCompare(frame, "height", own + 16)
            App.s.templateIdea = ""
        }

        function test_plain_text_from_the_phone() {
            Driver.setTemplateGroups([{ name: "<b>กลุ่ม</b>", items: [
                { id: "x", name: "<i>ชื่อ</i>", blurb: "<img src=\"a.png\">", meta: "<u>m</u>", chips: ["<b>c</b>"] } ] }])
            Driver.setTemplateCurrent("x")
            waitForRendering(card)
            const tile = item("templateTile-x")
            for (const name of ["tileName", "tileBlurb", "tileMeta"])
                compare(findChild(tile, name).textFormat, Text.PlainText, name)
            compare(item("galleryGroup").textFormat, Text.PlainText)
            compare(item("ideaEditor").textFormat, TextEdit.PlainText)
        }
    }
}
