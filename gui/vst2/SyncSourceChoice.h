#pragma once

#include "engine/names/NameChangeListener.h"
#include "engine/sync/SyncSourceListener.h"

#include <string>
#include <vector>

class StaticText;

namespace kestro {

class Choice;
class KToolBar;
class SyncSource;
class Vorbel;

// The "Sync" choice of a plug-in window's tool bar: "None", the module's
// own group ("Same as group") and every other module's sync source, kept in
// step with the instance's list and the sources' names while it listens.
class SyncSourceChoice : public SyncSourceListener, public NameChangeListener {
public:
    explicit SyncSourceChoice(Vorbel& module) : module_(module) {}
    ~SyncSourceChoice() override;

    // The label and the choice on the bar, the current source selected.
    void build(KToolBar* bar, int id);
    // Starts and stops following the instance's sources and the names.
    void listen();
    void stopListening();

    // The module can follow a source, or already does.
    bool offered() const;
    void selectCurrent();
    // As a user's choice of item index.
    void choose(int index);

    Choice* choice() const { return choice_; }
    ::StaticText* label() const { return label_; }
    std::vector<std::string> labels() const;

    // SyncSourceListener, NameChangeListener.
    void syncSourceAdded(SyncSource* source) override;
    void syncSourceRemoved(SyncSource* source) override;
    void nameChanged(NamedObject* object, const std::string& oldName, const std::string& newName) override;

private:
    // The label a source is listed under here; empty when not listed.
    std::string labelOf(SyncSource* source) const;

    Vorbel& module_;
    Choice* choice_ = nullptr;
    ::StaticText* label_ = nullptr;
    // What each item stands for, by the owning module's UID.
    struct Item {
        SyncSource* source;
        std::string uid;
    };
    std::vector<Item> items_;
    bool listening_ = false;
};

} // namespace kestro
