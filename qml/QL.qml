pragma Singleton
import QtQuick

// The window's palette, fonts and icon glyphs. Sizes are logical pixels; half
// sizes go through font.pointSize (px * 0.75), which equals px at 96 dpi.
QtObject {
    readonly property color base: Qt.rgba(11 / 255, 12 / 255, 16 / 255, 1)
    readonly property color surface: Qt.rgba(19 / 255, 20 / 255, 26 / 255, 1)
    readonly property color raised: Qt.rgba(28 / 255, 30 / 255, 38 / 255, 1)
    readonly property color raisedHi: Qt.rgba(37 / 255, 40 / 255, 51 / 255, 1)
    readonly property color stroke: Qt.rgba(30 / 255, 32 / 255, 40 / 255, 1)
    readonly property color strokeHi: Qt.rgba(44 / 255, 47 / 255, 58 / 255, 1)
    readonly property color accent: Qt.rgba(43 / 255, 68 / 255, 255 / 255, 1)
    readonly property color accentInk: Qt.rgba(141 / 255, 152 / 255, 248 / 255, 1)
    readonly property color tint: Qt.rgba(74 / 255, 94 / 255, 255 / 255, 1)
    readonly property color text: Qt.rgba(1, 1, 1, 0.92)
    readonly property color text2: Qt.rgba(1, 1, 1, 0.62)
    readonly property color text3: Qt.rgba(1, 1, 1, 0.5)
    readonly property color ok: Qt.rgba(52 / 255, 199 / 255, 89 / 255, 1)
    readonly property color warn: Qt.rgba(255 / 255, 159 / 255, 10 / 255, 1)
    readonly property color danger: Qt.rgba(255 / 255, 90 / 255, 79 / 255, 1)

    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, c.a * a) }

    readonly property string family: "Noto Sans"
    readonly property string monoFamily: "DejaVu Sans Mono"
    readonly property string iconFamily: "Material Icons"

    // weight: "regular", "medium", "semibold", "bold" or "heavy".
    function font(px, weight) {
        const weights = { regular: Font.Normal, medium: Font.Medium, semibold: Font.DemiBold,
                          bold: Font.Bold, heavy: Font.ExtraBold }
        return Qt.font({ family: family, pointSize: px * 0.75,
                         weight: weights[weight || "regular"] })
    }
    function mono(px) { return Qt.font({ family: monoFamily, pointSize: px * 0.75 }) }
    function iconFont(px) { return Qt.font({ family: iconFamily, pointSize: px * 0.75 }) }

    // The icons by the names the pages use, as codepoints of the icon font.
    readonly property var symbols: ({
        "square.grid.2x2": "\ue9b0",
        "wand.and.stars": "\ue663",
        "square.stack.3d.up": "\ue53b",
        "rectangle.3.group": "\ue8f1",
        "iphone": "\ue325",
        "desktopcomputer": "\ue30c",
        "bubble.left.and.text.bubble.right": "\ue0bf",
        "arrow.down.circle": "\uf181",
        "arrow.down.circle.fill": "\uf000",
        "checkmark.circle.fill": "\ue86c",
        "circle.dashed": "\ue836",
        "film": "\ue02c",
        "wifi": "\ue63e",
        "wifi.slash": "\ue648",
        "hourglass": "\ue88b",
        "square.3.layers.3d": "\ue661",
        "hand.draw": "\ue155",
        "key": "\ue0da"
    })
}
