#pragma once

// What one run of mailsim holds: the chosen release, the bundles it loaded, the CRM notices seen
// since it started, and the commands that act on them.

#include <memory>
#include <ostream>
#include <vector>

#include "platform/mail/bundle_loader.h"
#include "platform/mail/message_viewer.h"
#include "platform/mail/release.h"
#include "tools/mailsim/command_table.h"
#include "tools/mailsim/crm_notices.h"

namespace mailsim {

class Session {
 public:
  explicit Session(mail::Release release) : release_(release) {}

  void loadBundles() { bundles_ = mail::loadUserBundles(release_); }
  const std::vector<mail::LoadedBundle>& bundles() const { return bundles_; }
  const mail::Release& release() const { return release_; }

  // The viewer windows opened so far; they stay open until mailsim ends.
  void addViewer(std::shared_ptr<mail::MessageViewer> viewer) {
    viewers_.push_back(std::move(viewer));
  }
  // The frontmost viewer window's viewer, or null.
  std::shared_ptr<mail::MessageViewer> frontViewer() const;

  // The CRM client's answer notifications, observed from the session's start.
  const CrmNoticeLog& crmNotices() const { return crmNotices_; }

 private:
  mail::Release release_;
  std::vector<mail::LoadedBundle> bundles_;
  std::vector<std::shared_ptr<mail::MessageViewer>> viewers_;
  CrmNoticeLog crmNotices_;
};

// bundles, wait, help, quit.
void addSessionCommands(CommandTable& commands, Session& session);

// open, select, resize, show, toggle.
void addViewerCommands(CommandTable& commands, Session& session);

// crm.
void addCrmCommands(CommandTable& commands, Session& session);

// account, recent, person.
void addPersonCommands(CommandTable& commands, Session& session);
// store.
void addStoreCommands(CommandTable& commands, Session& session);
// prefs, click, check, type, submit, alert, answer, settings.
void addPreferencesCommands(CommandTable& commands, Session& session);

// network, signin.
void addNetworkCommands(CommandTable& commands);
// sync, fault (sync_commands.cpp).
void addSyncCommands(CommandTable& commands);
// The person pane's keys and clicks, choose, the pasteboard and the addresses opened.
void addPaneCommands(CommandTable& commands, Session& session);
// files: the open panel's answer (file_commands.cpp).
void addFileCommands(CommandTable& commands);
// Clicks a button of the front viewer window: "#NAME" by its identifier or the person pane's
// outlet, else by its title. False when the window has no such shown view (nothing is printed).
bool clickInFrontWindow(const Session& session, const std::string& name, CommandContext& context);
// The person pane of the window's sidebar as text, when it shows a person.
void printPersonPane(const ui::Window& window, std::ostream& out);

// record.
void addRecordCommands(CommandTable& commands, Session& session);
// The record button (or segment) among the pane's action buttons, when the plug-in added one.
void printActionButtons(const mail::MessageViewController& pane, std::ostream& out);
// editor: the sidebar's editor on display.
void addEditorCommands(CommandTable& commands, Session& session);
// The sidebar's editor of the window as text, when one is on display.
void printEditorPane(const ui::Window& window, std::ostream& out);

// menu, click-url.
void addMenuCommands(CommandTable& commands, Session& session);

// The key window's sheet (or plug-in window) that show, click and type act on first
// (window_commands.cpp): each is false, printing nothing, when there is none or it has no such
// view. printWindowSheets adds to a `windows` line the window's sheet, alert sheets and a new
// message's To.
void printWindowSheets(const ui::Window& window, std::ostream& out);
bool showKeyWindow(CommandContext& context);
bool clickInKeyWindow(const std::string& name, CommandContext& context);
bool typeInKeyWindow(const std::string& name, const std::string& text, CommandContext& context);

}  // namespace mailsim
