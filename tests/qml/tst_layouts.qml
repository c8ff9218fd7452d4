import QtQuick
import QtTest
import Quillora.Link

// The layouts card and its editor: rows, previews and enablings, the stage's
// boxes and drags, controls that write only on the user's input, the unsaved
// warning, and what the phone receives from save, apply and edit.
Item {
    id: root
    width: 1000
    height: 1800

    // A stored set as the phone sends it; parts chosen so no boxes overlap.
    function storedSet() {
        return {
            id: "L1", name: "แนวตั้ง",
            parts: [
                { key: "logo", label: "โลโก้", on: true, x: 0.2, y: 0.1, scale: 0.5, min: 0.2, max: 2 },
                { key: "headline", label: "พาดหัว", on: true, x: 0.5, y: 0.3, scale: 1.25, min: 0.5, max: 3 },
                { key: "top", label: "คลิปจอบน", on: true, x: 0.5, y: 0.5, scale: 1, min: 1, max: 1, movable: false },
                { key: "captions", label: "ซับ", on: true, x: 0.5, y: 0.8, scale: 1, note: "แบบซับเลือกในแอปบนมือถือ" }
            ],
            headline: { text: "", look: "neon", move: "slide", mode: "opening", seconds: 3 },
            looks: [{ id: "pop", name: "ป๊อป" }, { id: "neon", name: "นีออน" }, { id: "box", name: "กล่อง" }],
            moves: [{ id: "pop", name: "เด้ง" }, { id: "slide", name: "เลื่อน" }],
            extra: "kept by the phone only"
        }
    }
    function sets() {
        return [
            { id: "L1", name: "แนวตั้ง", parts: ["โลโก้", "พาดหัว"], preview: Driver.picture(90, 160, ["red"]) },
            { id: "L2", name: "ขายของ", parts: ["รูปสินค้า"] }
        ]
    }

    Component { id: cardMaker; LayoutsCard { x: 100; y: 60; width: 680 } }
    Component { id: windowMaker; LinkWindow { width: 980; height: 700 } }

    TestCase {
        name: "LayoutsCard"
        when: windowShown

        property var card
        // The test's pointer lands on whole pixels.
        readonly property real pixel: 0.5 / 171 + 1e-9

        function init() {
            Driver.reset()
            Driver.setPairs(1)
            Driver.setReachable(true)
            card = createTemporaryObject(cardMaker, root)
            verify(card)
        }

        function open(set, saved) {
            verify(Driver.setLayoutForm(JSON.stringify(set), saved), "the set makes a form")
            waitForRendering(card)
        }
        function item(name, within) {
            const found = findChild(within || card, name)
            verify(found, "no item " + name)
            return found
        }
        function form() { return App.s.layoutForm }
        function part(id) { return form().parts.find(p => p.key === id || p.id === id) }
        function stage() { return item("layoutStage") }
        function box(id) { return item("stagePart-" + id) }
        function calls(method) { return Driver.calls().filter(c => c.method === method) }
        function drag(id, from, to) {
            const s = stage()
            mousePress(s, from.x, from.y, Qt.LeftButton)
            if (to) {
                mouseMove(s, (from.x + to.x) / 2, (from.y + to.y) / 2, -1, Qt.LeftButton)
                mouseMove(s, to.x, to.y, -1, Qt.LeftButton)
            }
            const end = to || from
            mouseRelease(s, end.x, end.y, Qt.LeftButton)
        }
        function centre(id) {
            const p = part(id)
            return Qt.point(p.x * stage().width, p.y * stage().height)
        }

        // --- the list ----------------------------------------------------

        function test_empty_list_data() {
            return [
                { tag: "phone reachable", reachable: true,
                  text: "ยังไม่มีชุดการจัดวางในแอป · กด สร้างชุดใหม่ ด้านล่าง หรือสร้างในแอปบนมือถือ" },
                { tag: "phone away", reachable: false, text: "ต่อกับแอปได้แล้วรายการจะขึ้นที่นี่" },
            ]
        }
        function test_empty_list(data) {
            Driver.setReachable(data.reachable)
            Driver.setLayoutNote("บันทึกแล้ว", true)
            compare(item("layoutsEmpty").visible, true)
            compare(item("layoutsEmpty").text, data.text)
            compare(item("layoutsLegend").visible, false)
            compare(item("newLayout").visible, true)
            compare(item("layoutNote").visible, true, "the note still shows")
            Driver.setLayouts(sets())
            compare(item("layoutsEmpty").visible, false)
            compare(item("layoutsLegend").visible, true)
        }

        function test_rows_show_name_parts_and_buttons() {
            Driver.setLayouts(sets())
            const row = item("layoutRow-L1")
            compare(item("layoutRowName", row).text, "แนวตั้ง")
            compare(item("layoutParts", row).chips, ["โลโก้", "พาดหัว"])
            compare(item("editLayout-L1").text, "แก้")
            compare(item("applyLayout-L1").text, "ใช้ชุดนี้")
            compare(item("newLayout").text, "สร้างชุดใหม่")
            waitForRendering(card)
            verify(item("layoutRow-L2").y > row.y, "in the phone's order")
        }

        function test_previews_data() {
            return [
                { tag: "9:16 picture", preview: () => Driver.picture(90, 160, ["red"]), shown: true },
                { tag: "wide picture, stretched", preview: () => Driver.picture(300, 100, ["red", "lime", "blue"]),
                  shown: true },
                { tag: "Base64 that is no picture", preview: () => "QUJD", shown: false },
                { tag: "not Base64", preview: () => "not base64!", shown: false },
                { tag: "no preview", preview: () => undefined, shown: false },
            ]
        }
        function test_previews(data) {
            const set = { id: "L1", name: "แนวตั้ง", parts: ["โลโก้"] }
            const bytes = data.preview()
            if (bytes !== undefined) set.preview = bytes
            Driver.setLayouts([set])
            const row = item("layoutRow-L1")
            const picture = item("layoutPreview", row)
            if (data.shown) {
                tryCompare(picture, "status", Image.Ready)
                compare(picture.width, 63)
                compare(picture.height, 112)
                compare(picture.paintedWidth, 63, "stretched to the row, not cropped")
                compare(picture.paintedHeight, 112)
            }
            wait(0)
            compare(picture.visible, data.shown)
            // No empty frame: without a preview the name starts at the row's
            // own padding.
            const name = item("layoutRowName", row)
            const left = name.mapToItem(row, 0, 0).x
            if (data.shown)
                compare(left, 10 + 63 + 12)
            else
                compare(left, 10)
        }

        function test_a_preview_shows_all_its_picture() {
            Driver.setLayouts([{ id: "L1", name: "x", parts: [],
                                 preview: Driver.picture(300, 100, ["red", "lime", "blue"]) }])
            const picture = item("layoutPreview", item("layoutRow-L1"))
            tryCompare(picture, "status", Image.Ready)
            waitForRendering(picture)
            const image = grabImage(root)
            const at = picture.mapToItem(root, 0, 0)
            const px = (x, y) => image.pixel(at.x + x, at.y + y)
            // A crop to 9:16 would keep the middle band alone.
            verify(px(6, 56).r > 0.8 && px(6, 56).g < 0.2, "left band: " + px(6, 56))
            verify(px(31, 56).g > 0.8 && px(31, 56).r < 0.2, "middle band: " + px(31, 56))
            verify(px(56, 56).b > 0.8 && px(56, 56).r < 0.2, "right band: " + px(56, 56))
        }

        function test_buttons_enabled_data() {
            return [
                { tag: "paired and idle", pairs: 1, busy: undefined, enabled: true },
                { tag: "not paired", pairs: 0, busy: undefined, enabled: false },
                { tag: "an action runs", pairs: 1, busy: "กำลังจัดวางตามชุด แนวตั้ง…", enabled: false },
            ]
        }
        function test_buttons_enabled(data) {
            Driver.setLayouts(sets())
            Driver.setPairs(data.pairs)
            Driver.setBusy(data.busy)
            for (const name of ["editLayout-L1", "applyLayout-L1", "editLayout-L2", "applyLayout-L2", "newLayout"])
                compare(item(name).enabled, data.enabled, name)
            mouseClick(item("applyLayout-L1"))
            mouseClick(item("newLayout"))
            wait(20)
            compare(Driver.calls().length > 0, data.enabled, "a disabled button calls nobody")
        }

        function test_note_colour_data() {
            return [
                { tag: "ok", ok: true, colour: QL.ok },
                { tag: "failed", ok: false, colour: QL.warn },
            ]
        }
        function test_note_colour(data) {
            Driver.setLayoutNote("แอปตอบกลับมาไม่ครบ · ลองบันทึกอีกครั้ง", data.ok)
            const note = item("layoutNote")
            compare(note.text, "แอปตอบกลับมาไม่ครบ · ลองบันทึกอีกครั้ง")
            compare(note.color, data.colour)
            note.selectAll()
            compare(note.selectedText, note.text, "the note can be selected and copied")
            Driver.setLayoutNote(undefined, true)
            compare(note.visible, false)
        }

        // --- the phone's calls ---------------------------------------------

        function test_apply_sends_the_rows_id() {
            Driver.setProjects([{ id: "p1", name: "โปรเจกต์ 1", open: true }])
            Driver.setPicked("p1")
            Driver.setLayouts(sets())
            Driver.answer("apply_layout", "จัดวางตามชุด ขายของ แล้ว")
            mouseClick(item("applyLayout-L2"))
            tryCompare(item("layoutNote"), "text", "จัดวางตามชุด ขายของ แล้ว")
            compare(calls("apply_layout").map(c => c.params), [{ id: "L2" }])
            compare(item("layoutNote").color, QL.ok)
        }

        function test_edit_and_new_ask_for_their_set_data() {
            return [
                { tag: "edit", button: "editLayout-L2", params: { id: "L2" }, title: "แก้ชุดการจัดวาง",
                  save: "บันทึกเข้าแอป", ringed: "L2" },
                { tag: "new", button: "newLayout", params: {}, title: "ชุดใหม่ (ยังไม่ได้บันทึกเข้าแอป)",
                  save: "สร้างชุดนี้ในแอป", ringed: "" },
            ]
        }
        function test_edit_and_new_ask_for_their_set(data) {
            Driver.setLayouts(sets())
            const set = storedSet()
            set.id = data.ringed === "" ? "new-1" : data.ringed
            Driver.answer("layout_get", JSON.stringify(set))
            compare(item("layoutEditor").active, false)
            mouseClick(item(data.button))
            tryCompare(item("layoutEditor"), "active", true)
            compare(calls("layout_get").map(c => c.params), [data.params])
            compare(item("newLayout").visible, false, "the editor takes the new-set button's place")
            compare(item("layoutFormTitle").text, data.title)
            compare(item("saveLayout").text, data.save)
            for (const id of ["L1", "L2"])
                compare(item("layoutRow-" + id).border.color, id === data.ringed ? QL.tint : Qt.rgba(0, 0, 0, 0), id)
            mouseClick(item("closeLayout"))
            compare(App.s.layoutForm, undefined)
            compare(App.s.layoutFormSaved, undefined)
            compare(item("newLayout").visible, true)
        }

        function test_save_sends_the_edited_set_and_takes_the_stored_one() {
            open(storedSet(), true)
            drag("logo", centre("logo"), Qt.point(0.25 * 171, 0.15 * StageRules.heightFor(171)))
            const moved = part("logo")
            fuzzyCompare(moved.x, 0.25, pixel)
            fuzzyCompare(moved.y, 0.15, pixel)
            const answer = storedSet()
            answer.parts[0].x = moved.x
            answer.parts[0].y = moved.y
            answer.said = "เก็บชุด แนวตั้ง แล้ว"
            Driver.answer("layout_put", JSON.stringify(answer))
            Driver.answer("layouts_json", JSON.stringify({ layouts: [] }))
            compare(item("unsavedWarning").visible, true)
            mouseClick(item("saveLayout"))
            tryCompare(item("layoutNote"), "text", "เก็บชุด แนวตั้ง แล้ว")
            const sent = calls("layout_put")
            compare(sent.length, 1)
            compare(sent[0].params, { form: {
                id: "L1", name: "แนวตั้ง",
                parts: [
                    { key: "logo", on: true, x: moved.x, y: moved.y, scale: 0.5 },
                    { key: "headline", on: true, x: 0.5, y: 0.3, scale: 1.25 },
                    { key: "top", on: true, x: 0.5, y: 0.5, scale: 1 },
                    { key: "captions", on: true, x: 0.5, y: 0.8, scale: 1 }
                ],
                headline: { text: "", look: "neon", move: "slide", mode: "opening", seconds: 3 }
            } })
            compare(item("unsavedWarning").visible, false, "the stored set is the new reference")
            compare(item("restoreLayout").visible, false)
            compare(item("saveLayout").enabled, false)
        }

        function test_a_new_set_once_created_is_a_stored_set() {
            const fresh = storedSet()
            fresh.id = "draft"
            open(fresh, false)
            compare(item("saveLayout").text, "สร้างชุดนี้ในแอป")
            compare(item("saveLayout").enabled, true, "made unchanged")
            compare(item("restoreLayout").visible, false)
            const stored = storedSet()
            stored.id = "L9"
            Driver.answer("layout_put", JSON.stringify(stored))
            mouseClick(item("saveLayout"))
            tryCompare(item("layoutFormTitle"), "text", "แก้ชุดการจัดวาง")
            compare(item("saveLayout").text, "บันทึกเข้าแอป")
            compare(item("saveLayout").enabled, false)
            compare(calls("layout_put")[0].params.form.id, "draft")
            compare(App.s.layoutForm.id, "L9")
        }

        // --- the editor's enablings ----------------------------------------

        function test_save_enabling_data() {
            return [
                { tag: "stored, unchanged", saved: true, enabled: false },
                { tag: "stored, changed", saved: true, edit: "scale", enabled: true },
                { tag: "stored, changed, busy", saved: true, edit: "scale", busy: "…", enabled: false },
                { tag: "stored, changed, no pair", saved: true, edit: "scale", pairs: 0, enabled: false },
                { tag: "new, unchanged", saved: false, enabled: true },
                { tag: "new, name of spaces", saved: false, name: "   ", enabled: false },
                { tag: "new, busy", saved: false, busy: "…", enabled: false },
            ]
        }
        function test_save_enabling(data) {
            const set = storedSet()
            if (data.name !== undefined) set.name = data.name
            open(set, data.saved)
            if (data.edit) App.s.setLayoutPartField(0, data.edit, 1.5)
            if (data.busy) Driver.setBusy(data.busy)
            if (data.pairs !== undefined) Driver.setPairs(data.pairs)
            compare(item("saveLayout").enabled, data.enabled)
            compare(item("closeLayout").enabled, true, "closing always works")
            compare(item("unsavedWarning").visible, data.saved && data.edit !== undefined)
            compare(item("restoreLayout").visible, data.saved && data.edit !== undefined)
        }

        function test_typing_a_name_enables_creating() {
            const set = storedSet()
            set.name = ""
            open(set, false)
            compare(item("saveLayout").enabled, false)
            const field = item("layoutName")
            compare(field.Accessible.name, "ชื่อชุด")
            mouseClick(field)
            keyClick(Qt.Key_K)
            compare(App.s.layoutForm.name, "k")
            compare(item("saveLayout").enabled, true)
        }

        function test_unsaved_after_a_real_change_only() {
            const set = storedSet()
            // Values no control can show: each must stay as loaded.
            set.parts[0].scale = 5
            set.parts[0].x = 1.5
            set.headline.seconds = 45
            set.headline.look = "gone"
            open(set, true)
            waitForRendering(card)
            const loaded = JSON.stringify(App.s.layoutForm)
            compare(item("unsavedWarning").visible, false)
            compare(item("restoreLayout").visible, false)
            compare(item("saveLayout").enabled, false)
            compare(item("readout-logo-scale").text, "500%")
            compare(item("readout-logo-x").text, "150%")
            compare(item("secondsLabel").text, "45 วิ")
            compare(item("lookPicker").currentIndex, -1, "no such choice: nothing selected")
            compare(JSON.stringify(App.s.layoutForm), loaded, "showing changed nothing")

            // A real change: the size slider dragged by the user.
            const slider = item("slider-headline-scale")
            mouseClick(slider, slider.width * 0.9, slider.height / 2)
            verify(App.s.layoutForm.parts[1].scale > 2, "written: " + App.s.layoutForm.parts[1].scale)
            compare(item("unsavedWarning").visible, true)
            compare(item("unsavedWarning").text, "มีการแก้ที่ยังไม่ได้บันทึก")
            compare(item("restoreLayout").visible, true)
            compare(item("saveLayout").enabled, true)

            // Back to exactly the stored value: nothing is unsaved again.
            App.s.setLayoutPartField(1, "scale", 1.25)
            compare(item("unsavedWarning").visible, false)
            compare(item("saveLayout").enabled, false)

            // Restore brings back the loaded form, out-of-range values included.
            mouseClick(slider, slider.width * 0.1, slider.height / 2)
            compare(item("unsavedWarning").visible, true)
            mouseClick(item("restoreLayout"))
            compare(item("unsavedWarning").visible, false)
            compare(JSON.stringify(App.s.layoutForm), loaded)
        }

        // --- the stage -------------------------------------------------------

        function test_box_sizes_data() {
            return [
                { tag: "logo at its smallest", id: "logo", scale: 0.05, w: 14, h: 14 },
                { tag: "headline at both caps", id: "headline", scale: 10, w: 160.74, h: 60 },
                { tag: "product", id: "product", scale: 1, w: 171, h: 196.65 },
                { tag: "keyword", id: "keyword", scale: 1, w: 61.56, h: 13 },
                { tag: "subtitles", id: "captions", scale: 1, w: 95.76, h: 11 },
            ]
        }
        function test_box_sizes(data) {
            open({ id: "L1", name: "x", parts: [{ key: data.id, on: true, x: 0.4, y: 0.6, scale: data.scale, max: 20 }] },
                 true)
            compare(stage().width, 171)
            compare(stage().height, 304)
            const b = box(data.id)
            fuzzyCompare(b.width, data.w, 1e-6)
            fuzzyCompare(b.height, data.h, 1e-6)
            fuzzyCompare(b.x + b.width / 2, 0.4 * 171, 1e-6, "centred on x")
            fuzzyCompare(b.y + b.height / 2, 0.6 * 304, 1e-6, "centred on y")
        }

        function test_box_look_data() {
            return [
                { tag: "logo", id: "logo", label: "white" },
                { tag: "product", id: "product", label: "white" },
                { tag: "headline", id: "headline", label: "black" },
                { tag: "other", id: "captions", label: "black" },
            ]
        }
        function test_box_look(data) {
            open({ id: "L1", name: "x", parts: [{ key: data.id, label: "ชิ้น", on: true }] }, true)
            const b = box(data.id)
            compare(b.contentItem.text, "ชิ้น")
            compare(b.contentItem.color, Qt.color(data.label))
            compare(b.Accessible.name, "ชิ้น")
            compare(b.tip, "ลากเพื่อย้าย ชิ้น")
            compare(b.Accessible.description, b.tip)
        }

        function test_drag_data() {
            const h = StageRules.heightFor(171)
            return [
                { tag: "inside", to: Qt.point(0.3 * 171, 0.6 * h), x: 0.3, y: 0.6 },
                { tag: "past the top left", to: Qt.point(-90, -50), x: 0.02, y: 0.02 },
                { tag: "past the bottom right", to: Qt.point(171 + 90, h + 60), x: 0.98, y: 0.98 },
                { tag: "past the left only", to: Qt.point(-40, 0.5 * h), x: 0.02, y: 0.5 },
                { tag: "press off the centre, no move", press: Qt.point(0.2 * 171 + 20, 0.1 * h + 5),
                  x: (0.2 * 171 + 20) / 171, y: (0.1 * h + 5) / h },
            ]
        }
        function test_drag(data) {
            open(storedSet(), true)
            const before = box("logo")
            drag("logo", data.press || centre("logo"), data.to)
            fuzzyCompare(part("logo").x, data.x, pixel)
            fuzzyCompare(part("logo").y, data.y, pixel)
            verify(part("logo").x >= 0.02 && part("logo").x <= 0.98 && part("logo").y >= 0.02 && part("logo").y <= 0.98)
            compare(box("logo"), before, "the box under the drag lives on")
            compare(findChild(box("logo"), "ring").border.color, QL.tint, "picked")
            const others = App.s.layoutForm.parts.slice(1)
            compare(others.map(p => [p.x, p.y]), [[0.5, 0.3], [0.5, 0.5], [0.5, 0.8]], "only the dragged part moves")
        }

        function test_a_part_that_cannot_move_is_only_selected() {
            open(storedSet(), true)
            const from = centre("top")
            drag("top", from, Qt.point(from.x + 40, from.y + 60))
            compare(part("top").x, 0.5)
            compare(part("top").y, 0.5)
            compare(findChild(box("top"), "ring").border.color, QL.tint, "selected")
            compare(item("partRow-top").border.color, QL.alpha(QL.tint, 0.7), "its row is ringed too")
            compare(box("top").tip, "คลิปจอบน แบบแบ่งจอบน ย้ายไม่ได้ ปรับได้แค่ขนาด")
            compare(item("unsavedWarning").visible, false)
            compare(findChild(item("partRow-top"), "slider-top-x").visible, false, "no position sliders")
            compare(findChild(item("partRow-top"), "slider-top-scale").visible, true)
            const range = item("slider-top-scale")
            compare(range.from, 1)
            fuzzyCompare(range.to, 1.01, 1e-12, "a size range that never collapses")
        }

        function test_a_label_too_long_for_its_box_is_cut_inside_it() {
            open({ id: "L1", name: "x", parts: [
                { key: "keyword", label: "คำเด่นที่ยาวเกินกล่องแม้ย่อครึ่ง", on: true, x: 0.5, y: 0.5, scale: 0.5 },
                { key: "logo", label: "โลโก้", on: true, x: 0.2, y: 0.1, scale: 0.5 }] }, true)
            const cut = findChild(box("keyword"), "label")
            compare(cut.truncated, true)
            verify(cut.x >= 0 && cut.x + cut.contentWidth <= box("keyword").width + 0.5,
                   "drawn " + cut.x + " to " + (cut.x + cut.contentWidth) + " in a box " + box("keyword").width + " wide")
            compare(findChild(box("logo"), "label").truncated, false, "a label that fits is whole")
        }

        function test_the_legend_starts_at_the_leading_edge() {
            Driver.setLayouts(sets())
            waitForRendering(card)
            const legend = item("layoutsLegend")
            compare(legend.x, item("layoutsAbout").x)
            verify(legend.width < item("layoutsAbout").width, "a row of its own width")
        }

        // What the phone sent stays; the slider makes a range of it.
        function test_size_slider_range_as_sent_data() {
            return [
                { tag: "a range", min: 0.2, max: 2, from: 0.2, to: 2 },
                { tag: "the wrong way round", min: 2.5, max: 0.5, from: 2.5, to: 2.51 },
                { tag: "a smallest scale alone above 3", min: 4, from: 4, to: 4.01 },
                { tag: "no range given", from: 0.1, to: 3 },
            ]
        }
        function test_size_slider_range_as_sent(data) {
            const logo = { key: "logo", on: true, x: 0.5, y: 0.5, scale: 0.5 }
            if (data.min !== undefined) logo.min = data.min
            if (data.max !== undefined) logo.max = data.max
            open({ id: "L1", name: "x", parts: [logo] }, true)
            const slider = item("slider-logo-scale")
            fuzzyCompare(slider.from, data.from, 1e-12)
            fuzzyCompare(slider.to, data.to, 1e-12)
            fuzzyCompare(part("logo").min, data.min ?? 0.1, 1e-12, "the form keeps what was sent")
            compare(part("logo").scale, 0.5, "a value outside the range is not changed by showing it")
        }

        function test_keyboard_moves_a_box() {
            open(storedSet(), true)
            const logo = box("logo")
            logo.forceActiveFocus()
            keyClick(Qt.Key_Right)
            fuzzyCompare(part("logo").x, 0.21, 1e-9)
            compare(findChild(logo, "ring").border.color, QL.tint, "selected by the key")
            keyClick(Qt.Key_Up, Qt.ShiftModifier)
            fuzzyCompare(part("logo").y, 0.05, 1e-9)
            keyClick(Qt.Key_Up, Qt.ShiftModifier)
            fuzzyCompare(part("logo").y, 0.02, 1e-9, "the same edge as a drag")
            keyClick(Qt.Key_Tab)
            verify(box("headline").activeFocus, "Tab goes on to the next part")
            const top = box("top")
            top.forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(part("top").x, 0.5, "a part that cannot move stays")
            compare(findChild(top, "ring").border.color, QL.tint)
        }

        function test_switching_a_part_off() {
            open(storedSet(), true)
            drag("logo", centre("logo"))
            const row = item("partRow-logo")
            compare(row.border.color, QL.alpha(QL.tint, 0.7))
            compare(item("slider-logo-x").visible, true)
            mouseClick(item("partSwitch-logo"))
            compare(part("logo").on, false)
            compare(box("logo").visible, false, "gone from the stage")
            compare(item("slider-logo-x").visible, false)
            compare(item("slider-logo-y").visible, false)
            compare(item("slider-logo-scale").visible, false)
            compare(row.border.color, Qt.rgba(0, 0, 0, 0), "no ring while off, though still picked")
            compare(item("unsavedWarning").visible, true)
            mouseClick(item("restoreLayout"))
            compare(item("partSwitch-logo").checked, true, "the switch follows the form again")
            compare(box("logo").visible, true)
            compare(row.border.color, QL.alpha(QL.tint, 0.7), "picked survives")
        }

        function test_notes_and_headline_controls_follow_the_switch() {
            open(storedSet(), true)
            compare(item("partNote", item("partRow-captions")).visible, true)
            compare(item("partNote", item("partRow-captions")).text, "แบบซับเลือกในแอปบนมือถือ")
            compare(item("headlineControls", item("partRow-headline")).visible, true)
            compare(item("headlineControls", item("partRow-logo")).visible, false)
            compare(item("headlineControls", item("partRow-logo")).item, null, "built for the headline alone")
            App.s.setLayoutPartField(1, "on", false)
            App.s.setLayoutPartField(3, "on", false)
            compare(item("headlineControls", item("partRow-headline")).visible, false)
            compare(item("partNote", item("partRow-captions")).visible, false)
        }

        function test_readouts_data() {
            return [
                { tag: "eighth", value: 0.125, text: "13%" },
                { tag: "half", value: 0.5, text: "50%" },
                { tag: "edge", value: 0.02, text: "2%" },
            ]
        }
        function test_readouts(data) {
            const set = storedSet()
            set.parts[0].x = data.value
            open(set, true)
            compare(item("readout-logo-x").text, data.text)
        }

        // --- the headline controls ------------------------------------------

        function test_pickers_write_the_chosen_id() {
            open(storedSet(), true)
            const look = item("lookPicker")
            const move = item("movePicker")
            compare(look.currentText, "นีออน")
            compare(move.currentText, "เลื่อน")
            compare(look.Accessible.name, "แบบ")
            look.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(App.s.layoutForm.look, "box")
            compare(look.currentText, "กล่อง")
            move.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(App.s.layoutForm.move, "pop")
            App.s.setLayoutPartField(0, "x", 0.7)
            compare(look.currentText, "กล่อง", "another edit keeps the choice")
        }

        function test_mode_and_seconds_data() {
            return [
                { tag: "opening", mode: "opening", seconds: 2.5, whole: false, opening: true, label: "3 วิ" },
                { tag: "whole", mode: "whole", seconds: 3, whole: true, opening: false },
                { tag: "unknown mode", mode: "sometimes", seconds: 3, whole: false, opening: false },
            ]
        }
        function test_mode_and_seconds(data) {
            const set = storedSet()
            set.headline.mode = data.mode
            set.headline.seconds = data.seconds
            open(set, true)
            compare(item("mode-whole").Accessible.checked, data.whole)
            compare(item("mode-opening").Accessible.checked, data.opening)
            compare(item("secondsStepper").visible, data.opening, "the stepper only for the opening")
            if (data.label) compare(item("secondsLabel").text, data.label)
            compare(App.layoutUnsaved, false)
            mouseClick(item("mode-opening"))
            compare(App.s.layoutForm.mode, "opening")
            compare(item("secondsStepper").visible, true)
        }

        function test_stepper_steps_within_its_range_data() {
            return [
                { tag: "up from a half", seconds: 2.5, key: Qt.Key_Up, after: 4 },
                { tag: "down from beyond the top", seconds: 45, key: Qt.Key_Down, after: 29 },
                { tag: "down at the bottom", seconds: 1, key: Qt.Key_Down, after: 1, unchanged: true },
            ]
        }
        function test_stepper_steps_within_its_range(data) {
            const set = storedSet()
            set.headline.seconds = data.seconds
            open(set, true)
            const stepper = item("secondsStepper")
            stepper.forceActiveFocus()
            keyClick(data.key)
            compare(App.s.layoutForm.seconds, data.after)
            compare(App.layoutUnsaved, !data.unchanged)
            compare(item("secondsLabel").text, data.after + " วิ")
        }
    }

    TestCase {
        name: "LayoutEditorInTheWindow"
        when: windowShown

        property var win

        function init() {
            Driver.reset()
            Driver.setPairs(1)
            Driver.setReachable(true)
            App.pageRaw = "layouts"
            verify(Driver.setLayoutForm(JSON.stringify(root.storedSet()), true))
            win = createTemporaryObject(windowMaker, root)
            verify(win)
            waitForRendering(win)
        }

        function test_a_drag_on_the_stage_does_not_scroll_the_page() {
            const scroll = findChild(win, "pageScroll")
            const stage = findChild(win, "layoutStage")
            verify(stage)
            const flick = scroll.contentItem
            verify(flick.contentHeight > flick.height, "the page scrolls at this size")
            // Bring the stage into view, then drag the captions part up.
            flick.contentY = Math.max(0, stage.mapToItem(flick.contentItem, 0, 0).y - 20)
            waitForRendering(win)
            const scrolled = flick.contentY
            const h = stage.height
            const from = Qt.point(0.5 * 171, 0.8 * h)
            mousePress(stage, from.x, from.y, Qt.LeftButton)
            for (let i = 1; i <= 6; ++i)
                mouseMove(stage, from.x, from.y - i * 30, -1, Qt.LeftButton)
            mouseRelease(stage, from.x, from.y - 180, Qt.LeftButton)
            fuzzyCompare(App.s.layoutForm.parts[3].y, (0.8 * h - 180) / h, 0.5 / h + 1e-9)
            compare(flick.contentY, scrolled, "the page stayed put")
        }

        function test_nothing_overlaps_at_the_smallest_window() {
            const stage = findChild(win, "layoutStage")
            const form = findChild(win, "layoutForm")
            const row = findChild(win, "partRow-headline")
            verify(stage && form && row)
            const stageRight = stage.mapToItem(form, stage.width, 0).x
            const rowLeft = row.mapToItem(form, 0, 0).x
            verify(rowLeft >= stageRight + 16 - 0.5, "the controls start after the stage")
            verify(row.mapToItem(form, row.width, 0).x <= form.width - 12 + 0.5, "and end inside the editor")
            for (const name of ["lookPicker", "movePicker", "secondsStepper", "mode-opening"]) {
                const control = findChild(row, name)
                verify(control.mapToItem(row, control.width, 0).x <= row.width - 10 + 0.5, name + " inside its row")
            }
        }
    }
}
