// Command targets: objects that answer command ids through a map of command
// handlers and update handlers, the state object that update handlers fill
// in, and the wait cursor.
#pragma once

#include "../platform/wintypes.h"

#include <functional>
#include <string>
#include <vector>

// What an update handler says about a command: enabled, checked, item text.
class CCmdUI {
public:
    explicit CCmdUI(UINT id)
        : m_nID(id)
    {
    }

    void Enable(bool on = true)
    {
        m_bEnabled = on;
        m_bEnableChanged = true;
    }
    void SetCheck(int check = 1)
    {
        m_nCheck = check;
        m_bCheckChanged = true;
    }
    void SetText(const std::string& text)
    {
        m_strText = text;
        m_bTextChanged = true;
    }

    UINT m_nID;
    bool m_bEnabled = false;
    bool m_bEnableChanged = false;
    int m_nCheck = 0;
    bool m_bCheckChanged = false;
    std::string m_strText;
    bool m_bTextChanged = false;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Runs the command handler of id; false when this target has none.
    bool ExecuteCommand(UINT id);
    // Runs the update handler of id into state; false when there is none.
    bool UpdateCommand(CCmdUI& state);
    bool HasCommandHandler(UINT id) const;
    bool HasUpdateHandler(UINT id) const;

    // The hourglass cursor, counted: every Begin needs one End.
    static void BeginWaitCursor();
    static void EndWaitCursor();

protected:
    using Handler = std::function<void(UINT)>;
    using UpdateHandler = std::function<void(CCmdUI*)>;

    // An entry mapped later wins over an earlier one for the same id, so a
    // derived class overrides what its base mapped in its constructor.
    void MapCommand(UINT id, std::function<void()> handler);
    void MapCommandRange(UINT first, UINT last, Handler handler);
    void MapUpdate(UINT id, UpdateHandler handler);
    void MapUpdateRange(UINT first, UINT last, UpdateHandler handler);

private:
    struct CEntry {
        UINT nFirst;
        UINT nLast;
        Handler command;
        UpdateHandler update;
    };
    const CEntry* FindCommand(UINT id) const;
    const CEntry* FindUpdate(UINT id) const;
    std::vector<CEntry> m_map;
};

// Shows the hourglass for one scope.
class CWaitCursor {
public:
    CWaitCursor() { CCmdTarget::BeginWaitCursor(); }
    ~CWaitCursor() { CCmdTarget::EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Number of wait cursors begun in this process; lets tests see whether a
// command showed one.
int WaitCursorsBegun();
