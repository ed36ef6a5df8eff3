// The sidebar in the simulated client's viewer window, with the plug-in installed as the demo
// installs it: beside the message list, collapsed and expanded by its tab, hidden while the window
// is too short.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// The lines of the output that describe the sidebar, the split view and the tab.
std::string sidebarLines(const std::string& out) {
  std::istringstream lines(out);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    for (const char* mark :
         {"#QuorvellaSidebar ", "#MailSplitView ", "#SidebarTabView ", "Sidebar:"}) {
      if (line.find(mark) != std::string::npos) {
        kept += line.substr(line.find_first_not_of(' ')) + "\n";
        break;
      }
    }
  }
  return kept;
}

TEST(MailsimSidebar, SitsBesideTheMessageListCollapsesAndHides) {
  qvtest::TempHome home;
  const fs::path bundles = home.path() / "Library" / "Mail" / "Bundles";
  fs::create_directories(bundles);
  fs::copy(QV_PLUGIN_BUNDLE, bundles / "Quorvella.mailbundle", fs::copy_options::recursive);
  fs::create_directories(home.preferences());
  std::ofstream(home.preferences() / "com.apple.mail.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>EnableBundles</key><true/></dict></plist>\n";
  const auto scratch = home.path() / "scratch";
  fs::create_directories(scratch);

  const std::string script = std::string("open ") + QV_MAIL_SAMPLES +
                             "\nselect 2\nshow\ntoggle\nwait 1\nshow\ntoggle\nwait 1\n"
                             "resize 1100 380\nshow\nresize 1100 700\nshow\nquit\n";
  const auto result =
      qvtest::runProgram(QV_MAILSIM, {"--home", home.path().string()}, script, scratch);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(sidebarLines(result.out),
            // Expanded beside the list, the tab half past the edge.
            "NSView #QuorvellaSidebar (639 0 280 678)\n"
            "NSSplitView #MailSplitView (0 0 639 700) vertical\n"
            "NSView #SidebarTabView (907 588 24 80)\n"
            "Sidebar: expanded\n"
            // Collapsed: slid out of the window, the list takes the width, the tab at the edge.
            "NSView #QuorvellaSidebar (919 0 280 678)\n"
            "NSSplitView #MailSplitView (0 0 919 700) vertical\n"
            "NSView #SidebarTabView (895 588 24 80)\n"
            "Sidebar: collapsed\n"
            // Too short: hidden, with its tab.
            "NSView #QuorvellaSidebar (639 0 280 358) hidden\n"
            "NSSplitView #MailSplitView (0 0 919 380) vertical\n"
            "NSView #SidebarTabView (907 268 24 80) hidden\n"
            "Sidebar: expanded, hidden\n"
            // Tall enough again.
            "NSView #QuorvellaSidebar (639 0 280 678)\n"
            "NSSplitView #MailSplitView (0 0 639 700) vertical\n"
            "NSView #SidebarTabView (907 588 24 80)\n"
            "Sidebar: expanded\n");

  // The last toggle state is kept for the next window.
  std::ifstream settings(home.preferences() / "com.corvanesoftware.Quorvella.plist");
  std::stringstream text;
  text << settings.rdbuf();
  EXPECT_NE(text.str().find("<key>SidebarVisibleState</key>\n\t<integer>1</integer>"),
            std::string::npos)
      << text.str();
}

}  // namespace
