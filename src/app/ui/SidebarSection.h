#pragma once

// A collapsible section of a side panel, drawn as a folder: a header row with
// a chevron and the title (the whole row toggles), an optional accessory at
// the right of the header and the content below, inside a faint folder
// outline whose tab is as wide as the title. Whether it is expanded is kept in
// the user defaults per section key (SidebarExpansion): every section of one
// key, in every window, opens and closes with the others.
//
// The content and the accessory are built by the given functions each time
// the section opens and deleted when it closes, so their state starts afresh.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace SidebarLayout {
// The vertical spacing of the stacks that hold the sections.
inline constexpr int sectionSpacing = 6;
} // namespace SidebarLayout

class SidebarSection : public QWidget
{
    Q_OBJECT

public:
    using Builder = std::function<QWidget *()>;

    // id: the key part of the expanded flag; the title when absent. spacing:
    // between the header row and the content.
    SidebarSection(const QString &title, const std::optional<QString> &id, int spacing, Builder content,
                   Builder accessory = {}, QWidget *parent = nullptr);

    QString title() const { return title_; }
    // "workstation.sidebar.expanded." and the id or the title.
    QString key() const { return key_; }
    bool isExpanded() const { return expanded_; }
    // As a click on the header: stores the flag, which every section of the
    // key follows.
    void setExpanded(bool expanded);

    // The content and the accessory while expanded, else null.
    QWidget *content() const { return content_; }
    QWidget *accessory() const { return accessory_; }
    QAbstractButton *toggleButton() const { return toggle_; }

    // The folder tab's width: the title's advance in the headline font + 30.
    qreal tabWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void present(bool expanded);

    QString title_;
    QString key_;
    Builder buildContent_;
    Builder buildAccessory_;
    bool expanded_ = true;
    QVBoxLayout *column_ = nullptr;
    QHBoxLayout *header_ = nullptr;
    QAbstractButton *toggle_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *accessory_ = nullptr;
};
