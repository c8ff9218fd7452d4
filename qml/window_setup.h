#pragma once

class QQmlEngine;
class LinkWindowModel;

// What every engine that shows the window's views needs: the fonts, the
// model as the App singleton, the poster and layout preview pictures. Called
// before the first view loads.
namespace WindowSetup {

// Loads the embedded icon font; idempotent.
void loadFonts();
// Gives assistive technology the disabled state of Qt Quick items, which
// Qt 6.4 leaves out; idempotent.
void reportDisabledItems();
// Makes model the App singleton of views loaded from now on.
void useModel(LinkWindowModel *model);
// Adds the module's import path and the poster and layout preview image
// providers of model's state to engine; loads the fonts and reports disabled
// items.
void prepare(QQmlEngine &engine, LinkWindowModel &model);

} // namespace WindowSetup
