#pragma once

// A popup menu as the instrument fills it and the editor shows it: items
// with a tag, a check mark and an enabled state, titles, separators and
// submenus. The editor reports a choice as the menu (or submenu) it was made
// in and the item's index there.

#include <memory>
#include <string>
#include <vector>

class IPopupMenu
{
public:
    struct Item
    {
        std::string text;
        int tag = -1;
        bool checked = false;
        bool enabled = true;
        bool title = false;
        bool separator = false;
        std::unique_ptr<IPopupMenu> submenu;
    };

    void clear() { items.clear(); }
    Item& addItem(const std::string& text, int tag = -1)
    {
        items.push_back(Item {});
        items.back().text = text;
        items.back().tag = tag;
        return items.back();
    }
    void addTitle(const std::string& text) { addItem(text).title = true; }
    void addSeparator() { addItem("").separator = true; }
    IPopupMenu& addSubmenu(const std::string& text)
    {
        Item& item = addItem(text);
        item.submenu = std::make_unique<IPopupMenu>();
        return *item.submenu;
    }

    int numItems() const { return static_cast<int>(items.size()); }
    const Item& item(int index) const { return items[static_cast<std::size_t>(index)]; }
    Item& item(int index) { return items[static_cast<std::size_t>(index)]; }

private:
    std::vector<Item> items;
};
