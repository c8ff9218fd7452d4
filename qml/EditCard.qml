import QtQuick
import QtQuick.Layouts
import Quillora.Link

// Editing by typed commands, and the proposals that wait.
Card {
    symbol: "wand.and.stars"
    title: "สั่งงานจากคอม"
    tag: "รุ่นทดลอง"
}
