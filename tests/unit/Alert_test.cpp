// The alert page and the escaping of its text for a JavaScript string in a script element.
#include "pages/Alert.h"

#include <gtest/gtest.h>

namespace {

TEST(JsStringEscape, KeepsTheTextInsideItsStringAndElement) {
  struct Case {
    const char* label;
    std::string text;
    std::string escaped;
  };
  // Two literals need care when edited. The control-character text is split into pieces because a
  // hex escape takes in following hex digits, so \x01 directly before b would read as \x01b; its
  // length, 7, is given because the text holds a NUL. U+2026 and U+2030 share their first two
  // UTF-8 bytes, E2 80, with the separators U+2028 and U+2029, so the escape has to depend on the
  // third byte, and a text that ends after E2 80 has to come back unchanged.
  const Case cases[] = {
      {"plain", "张三 您好", "张三 您好"},
      {"quotes", R"(a"b'c)", R"(a\"b\'c)"},
      {"backslash", R"(a\b)", R"(a\\b)"},
      {"end of script", "</script><b>", R"(\x3C/script\x3E\x3Cb\x3E)"},
      {"comment opener", "<!--", R"(\x3C!--)"},
      {"ampersand", "&amp;", R"(\x26amp;)"},
      {"line breaks", "a\r\nb\tc", R"(a\r\nb\tc)"},
      {"other controls",
       std::string("a\x01"
                   "b\x7f"
                   "c\0d",
                   7),
       R"(a\x01b\x7Fc\x00d)"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"(a\u2028b\u2029c)"},
      {"other E2 80 characters", "a\u2026b\u2030c", "a\u2026b\u2030c"},
      {"cut-off sequence", "a\xE2\x80", "a\xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pages::jsStringEscape(c.text), c.escaped);
  }
}

TEST(AlertPage, ShowsTheAlertThenMovesOn) {
  EXPECT_EQ(pages::alertPage("密码不正确", "密码不正确，若忘记密码，请联系管理员。", "login.vexa"),
            "<!DOCTYPE html>\n"
            "<html lang=\"zh-cn\">\n"
            "<head>\n"
            "<meta charset=\"UTF-8\">\n"
            "<title>密码不正确</title>\n"
            "<script type=\"text/javascript\">\n"
            "alert(\"密码不正确，若忘记密码，请联系管理员。\");\n"
            "window.location.href = \"login.vexa\";\n"
            "</script>\n"
            "</head>\n"
            "</html>\n");
}

TEST(AlertPage, LeavesOutAnAbsentTitleAndEscapesTheTitleForHtml) {
  const std::string untitled = pages::alertPage(std::nullopt, "hi", "operate.vexa");
  EXPECT_EQ(untitled.find("<title>"), std::string::npos);
  // The meta line runs straight into the script element, so an absent title leaves no blank line
  // behind either.
  EXPECT_NE(untitled.find("<head>\n<meta charset=\"UTF-8\">\n<script"), std::string::npos);

  const std::string titled = pages::alertPage("<b>&", "hi", "operate.vexa");
  EXPECT_NE(titled.find("<title>&lt;b&gt;&amp;</title>"), std::string::npos);
}

TEST(AlertPage, CannotBeBrokenOutOfByItsText) {
  const std::string page = pages::alertPage(std::nullopt, "</script><b>\"'&\n", "login.vexa");
  // The newline in the message has to arrive as a backslash and an n, since a raw line break would
  // end the JavaScript string early.
  EXPECT_NE(page.find(R"(alert("\x3C/script\x3E\x3Cb\x3E\"\'\x26\n");)"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));  // only the element's own end
}

}  // namespace
