import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The first page: link banners, the start cards and options, the projects.
ColumnLayout {
    spacing: 16
    PageHead { title: "เริ่มงาน"; subtitle: "เลือกโปรเจกต์ด้านล่าง แล้วเลือกวิธีตัด" }
}
