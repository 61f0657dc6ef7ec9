#pragma once

#include <string>

namespace kestro {

// The system clipboard as plain text. The text is a selection document in
// ISO-8859-1 and goes through unchanged (Latin-1 both ways).
//
// GUI thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // False when the clipboard could not be opened.
    virtual bool setText(const std::string& text) = 0;
    // False when the clipboard holds no text.
    virtual bool getText(std::string& text) = 0;
    virtual void clear() = 0;
};

// A clipboard in memory, for the headless editor and tests.
class MemoryClipboard : public Clipboard {
public:
    bool setText(const std::string& text) override {
        text_ = text;
        has_ = true;
        return true;
    }
    bool getText(std::string& text) override {
        if (!has_)
            return false;
        text = text_;
        return true;
    }
    void clear() override {
        text_.clear();
        has_ = false;
    }

private:
    std::string text_;
    bool has_ = false;
};

} // namespace kestro
