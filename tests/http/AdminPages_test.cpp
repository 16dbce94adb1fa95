// The two administration pages, adminusers and adminoperators, over HTTP against a temporary home:
// their guard, their markup and the rows they list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PageSite.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::kFound;
using testing_support::kHtml;
using testing_support::kOk;
using testing_support::PageSite;
using testing_support::PageSiteOptions;

// Each of `pieces` occurs in `text`, in this order.
void expectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  // The search position moves forward only, which makes one call check order as well as presence.
  // Text between two pieces is free, so a page may gain markup there without failing.
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    const std::size_t found = text.find(piece, at);
    // A fatal assertion returns from this helper only, not from the test that called it. The first
    // missing piece is therefore the one reported, named by the trace, and the test's later checks
    // still run.
    ASSERT_NE(found, std::string::npos);
    // Stepping over the whole match keeps two pieces from sharing characters: "ab" then "b" is not
    // found in "ab", and a piece listed twice must occur twice.
    at = found + piece.size();
  }
}

// The search resumes one character after the last match, not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// The text between the first `from` and the next `to`, without white space around it.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  // A missing start gives a visible marker instead of an empty string. A test that expects "" thus
  // demands that the element is there and empty, and a failure message names what was not found.
  if (start == std::string::npos) return "<no " + from + ">";
  const std::size_t end = text.find(to, start + from.size());
  // When `to` does not follow, `end` is npos and the length becomes huge; substr cuts it to what
  // is left, so the result is the rest of the text.
  std::string inside = text.substr(start + from.size(), end - start - from.size());
  const std::size_t first = inside.find_first_not_of(" \r\n");
  if (first == std::string::npos) return "";
  // Both positions are indexes of characters to keep, hence the + 1: in "\n  ab \n" they are 3 and
  // 4, which gives a length of 2. Tabs are not trimmed. Text of nothing but blanks was answered
  // above, so neither search can fail here.
  return inside.substr(first, inside.find_last_not_of(" \r\n") - first + 1);
}

// The head and the parts around the table that both pages have.
std::vector<std::string> headPieces(const std::string& title, const std::string& actionUrl) {
  // The pieces stand in page order, since expectInOrder walks them with one cursor. Only the title
  // and the address in urlPost vary by page; urlLogin must be the same on both.
  return {
      R"(<html lang="zh-cn">)",
      R"(charset=utf-8)",
      R"(<meta http-equiv="X-UA-Compatible" content="IE=edge">)",
      R"(<meta name="viewport" content="width=device-width, initial-scale=1.0">)",
      "<title>" + title + " - 记录簿借还系统</title>",
      R"(<link rel="stylesheet" href="css/pintuer.css">)",
      R"(<link rel="stylesheet" href="css/sweetalert.css">)",
      R"(<link rel="stylesheet" href="css/mystyle.css">)",
      R"(<script src="js/jquery.min.js"></script>)",
      R"(<script src="js/sweetalert.min.js"></script>)",
      R"(<script src="js/editable.js"></script>)",
      R"(<script src="js/pintuer.js"></script>)",
      R"(<script src="js/respond.js"></script>)",
      "var urlPost = \"" + actionUrl + "\";",
      R"(var urlLogin = "checkloginadmin.vexa";)",
      "</head>",
  };
}

// The buttons of a row that is listed: edit and delete show, save and cancel are hidden. The first
// piece stops right after value=" so that it fits whatever id the row has; the tests check the ids
// with pieces of their own.
const std::vector<std::string> kOperationCell = {
    R"(<td data-title="操作" class="operate text-center"><input type="hidden" name="id" value=")",
    R"(<button type="button" class="button button-little border-green btn_save" style="display:none"><span class="icon-save"></span> 保存</button>)",
    R"(<button type="button" class="button button-little border-yellow btn_cancel" style="display:none"><span class="icon-undo"></span> 取消</button>)",
    R"(<button type="button" class="button button-little border-blue btn_edit"><span class="icon-edit"></span> 编辑</button>)",
    R"(<button type="button" class="button button-little border-red btn_del"><span class="icon-trash-o"></span> 删除</button>)",
};

// The same cell in the hidden template row, which starts out in its editing state: save shows and
// edit is hidden, the reverse of a listed row. The id is closed as value="" because a row not yet
// stored has none.
const std::vector<std::string> kBlankOperationCell = {
    R"(<td data-title="操作" class="operate text-center"><input type="hidden" name="id" value="">)",
    R"(<button type="button" class="button button-little border-green btn_save"><span class="icon-save"></span> 保存</button>)",
    R"(<button type="button" class="button button-little border-yellow btn_cancel" style="display:none"><span class="icon-undo"></span> 取消</button>)",
    R"(<button type="button" class="button button-little border-blue btn_edit" style="display:none"><span class="icon-edit"></span> 编辑</button>)",
    R"(<button type="button" class="button button-little border-red btn_del"><span class="icon-trash-o"></span> 删除</button>)",
};

// What follows the table on both pages: the footer, then the sign-in dialog and its mask. The
// first two literals have no comma between them and form one piece, so the help link must come
// directly after the year. RB_BUILD_YEAR has to expand to a string literal for this to compile.
const std::vector<std::string> kTail = {
    "记录簿借还系统 " RB_BUILD_YEAR
    R"(&nbsp;|&nbsp;<a href="help.html" target="_blank">使用帮助</a>)",
    R"(<div id="div_login" class="theme-popover">)",
    R"(<form id="form_login">)",
    "会话超时，请重新登录",
    R"(name="username" autocomplete="username" aria-label="登录账号" placeholder="登录账号" data-validate="required:请填写账号">)",
    R"(type="password" class="input input-big" name="password" autocomplete="current-password" aria-label="登录密码" placeholder="登录密码" data-validate="required:请填写密码">)",
    R"(<button type="button" id="btn_login")",
    R"(<div id="div_mask" class="theme-popover-mask"></div>)",
    "</html>",
};

// Joins the shared lists and a page's own pieces into one list in the order given. A single
// expectInOrder call can then hold the head, table and tail to their order; separate calls would
// each start again at the top of the page.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(AdminPages, SendAllButTheAdministratorToSignIn) {
  PageSite site;
  const std::string nobody = site.session(std::nullopt);
  const std::string operatorSession = site.session("0000000001", "张三");
  for (const char* path : {"/adminusers.vexa", "/adminoperators.vexa"}) {
    // Three callers have to be turned away: a session made without a user, an operator's session
    // and an empty session id. With two pages that makes six redirects, each to the same sign-in
    // address.
    for (const std::string& session : {nobody, operatorSession, std::string()}) {
      SCOPED_TRACE(std::string(path) + " " + session);
      Answer answer = site.get(path, session);
      EXPECT_EQ(answer.statusLine, kFound);
      EXPECT_EQ(answer.header("Location"), "http://test/login.vexa");
    }
    // The same path answers the administrator with a page, which shows that the redirects above
    // come from who is asking and not from the path.
    Answer answer = site.get(path, site.adminSession());
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kHtml);
  }
}

TEST(AdminOperators, ListsEveryOperatorOldestFirstWithTheBlankRowTemplate) {
  PageSite site;
  {
    // The inner block ends the life of this database handle before the page is requested.
    auto db = site.db();
    // Each operator covers a different password and name: a digest shows as 已设置, an empty digest
    // as 未设置, and the third has null for both, whose name must come out as an empty cell. The
    // second name holds every character that the page has to escape.
    db->exec(store::sql::kAddOperator, {std::string("0000000001"), std::string("张三"),
                                        std::string("0123456789ABCDEF0123456789ABCDEF")});
    db->exec(store::sql::kAddOperator,
             {std::string("0000000002"), std::string("<b>\"李'四\"</b> & 王"), std::string()});
    db->exec(store::sql::kAddOperator, {std::string("0000000003"), nullptr, nullptr});
  }
  Answer answer = site.get("/adminoperators.vexa", site.adminSession());
  ASSERT_EQ(answer.statusLine, kOk);
  const std::string& page = answer.body;
  // The ids 1, 2 and 3 are among the pieces in that order, which is what proves oldest first. The
  // template row is expected after the first closing tbody tag, so it cannot pass for a listed
  // operator. Names are checked twice in each cell, as visible text and as the hidden input's
  // value, because both need escaping.
  expectInOrder(
      page,
      concat(
          {headPieces("操作员管理", "adminoperatorsaction.vexa"),
           {
               R"(<div class="line">)",
               R"(<div class="layout doc-header fixed">)",
               R"(<div class="container doc-naver">)",
               R"(<div class="navbar bg-blue bg-inverse radius box-shadow-small">)",
               R"(<button type="button" class="button bg-white icon-navicon" data-target="#navbar1">菜单</button>)",
               R"(<nav class="navbar-body nav-navicon" id="navbar1">)",
               R"(<ul class="nav nav-inline nav-menu nav-pills">)",
               R"(<li><a href="adminusers.vexa">记录簿管理</a></li>)",
               R"(<li class="active"><a href="adminoperators.vexa">操作员管理</a></li>)",
               R"(<li><a href="viewbooks.vexa">借阅情况</a></li>)",
               R"(<li><a href="operationlog.vexa">报表打印</a></li>)",
               R"(<li class="float-right"><form class="icon-sign-out" method="post" action="logout.vexa"><button type="submit">退出登录</button></form></li>)",
               R"(</nav>)",
               R"(<main class="container">)",
               R"(<div class="panel">)",
               R"(<div class="panel-head">)",
               R"(<div class="line">)",
               R"(<button type="button" id="btn_add" class="button border-blue"><span class="icon-plus-square-o"></span> 添加人员</button>)",
               R"(<div class="panel-body" style="padding:0">)",
               R"(<div class="table-responsive-y">)",
               R"(<table id="tb" class="table table-hover">)",
               R"(<tr><th>姓名</th><th>员工号</th><th>密码（留空保存：生成一次性密码；输入：设为一次性密码）</th><th>角色</th><th class="text-center" style="width:150px">操作</th></tr>)",
               R"(<tbody id="show_tbody">)",
               R"(<td data-title="姓名">张三<input type="hidden" name="name" value="张三"></td>)",
               R"(<td data-title="员工号">0000000001<input type="hidden" name="cid" value="0000000001"></td>)",
               R"(<td data-title="密码" class="password">已设置<input type="hidden" name="password" value="已设置"></td>)",
               R"(<td data-title="角色" class="choice">值班员<input type="hidden" name="role" value="operator"></td>)",
               R"(<input type="hidden" name="id" value="1">)",
               R"(<td data-title="姓名">&lt;b&gt;&quot;李&apos;四&quot;&lt;/b&gt; &amp; 王<input type="hidden" name="name" value="&lt;b&gt;&quot;李&apos;四&quot;&lt;/b&gt; &amp; 王"></td>)",
               R"(<td data-title="密码" class="password">未设置<input type="hidden" name="password" value="未设置"></td>)",
               R"(<input type="hidden" name="id" value="2">)",
               R"(<td data-title="姓名"><input type="hidden" name="name" value=""></td>)",
               R"(<input type="hidden" name="id" value="3">)",
               "</tbody>",
               R"(<tbody id="hide_tbody" style="display:none">)",
               R"(<td data-title="姓名"><input type="text" class="input" name="name" placeholder="姓名" value=""></td>)",
               R"(<td data-title="员工号"><input type="text" class="input" name="cid" placeholder="员工号" value=""></td>)",
               R"(<td data-title="密码" class="password"><input type="text" class="input" name="password" placeholder="留空：自动生成一次性密码" value="" autocomplete="off"></td>)",
               R"(<td data-title="角色" class="choice"><select class="input" name="role" aria-label="角色"><option value="operator" selected>值班员</option><option value="supervisor">主管</option><option value="viewer">查阅</option><option value="admin">管理员</option></select></td>)",
           },
           kBlankOperationCell,
           {"</tbody>", "</table>"},
           kTail}));
  // The listed rows are cut out first, so the template row's buttons cannot stand in for theirs.
  expectInOrder(between(page, R"(<tbody id="show_tbody">)", "</tbody>"), kOperationCell);
  EXPECT_EQ(occurrences(page, "<tr>"), 5u);  // the header, three operators, the blank row
  // The second operator's name contains this tag, so one unescaped use anywhere on the page would
  // be found here.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // The panel foot holds the page label and links of the books page; the operators are listed
  // without paging.
  EXPECT_EQ(page.find("panel-foot"), std::string::npos);
  // No digest reaches the page, not even hidden.
  EXPECT_EQ(page.find("0123456789ABCDEF"), std::string::npos);
}

TEST(AdminOperators, WithNoOperatorsListsNothing) {
  PageSite site;
  Answer answer = site.get("/adminoperators.vexa", site.adminSession());
  EXPECT_EQ(answer.statusLine, kOk);
  // Only the listed part is searched, because the table header and the template row have <tr> tags
  // of their own even when there are no operators.
  EXPECT_EQ(between(answer.body, R"(<tbody id="show_tbody">)", "</tbody>").find("<tr>"),
            std::string::npos);
}

// Books "0000000001" .. "00000000nn" named "书n", plus the named extras, added in this order.
void addBooks(PageSite& site, int count) {
  auto db = site.db();
  for (int i = 1; i <= count; ++i) {
    char cid[16];
    // Zero padding to ten digits takes 11 bytes with the terminator, which fits the buffer. For i
    // = 7 the book gets "0000000007", "R0000000007", "书7" and "M0000000007", so a number in a
    // failed listing leads straight back to the book.
    std::snprintf(cid, sizeof cid, "%010d", i);
    db->exec(store::sql::kAddBook, {std::string(cid), std::string("R") + cid,
                                    "书" + std::to_string(i), std::string("M") + cid});
  }
}

// The listed staff numbers, top to bottom.
std::vector<std::string> listedCids(const std::string& page) {
  std::vector<std::string> cids;
  // The cut limits the search to stored books. The template row also has a cid input, though of
  // type text, which the hidden-input marker does not match.
  const std::string body = between(page, R"(<tbody id="show_tbody">)", "</tbody>");
  const std::string marker = R"(<input type="hidden" name="cid" value=")";
  for (std::size_t at = body.find(marker); at != std::string::npos;
       at = body.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    // The value runs from the end of the marker to the next quote, and the difference of the two
    // positions is its length: 10 for "0000000002".
    cids.push_back(body.substr(start, body.find('"', start) - start));
  }
  return cids;
}

TEST(AdminUsers, ListsBooksNewestFirstWithTheSearchFormAndTheBlankRowTemplate) {
  PageSite site;
  {
    auto db = site.db();
    // The first book has all its fields; the second has null for two of them, which must give
    // empty cells, and a name full of characters to escape.
    db->exec(store::sql::kAddBook, {std::string("0000000001"), std::string("110101199001011234"),
                                    std::string("张三"), std::string("13800000000")});
    db->exec(store::sql::kAddBook,
             {std::string("0000000002"), nullptr, std::string("<i>'李四'</i> & \"王\""), nullptr});
  }
  // The keyword decodes to <i>' and is how the second book's name begins, so the filter is tested
  // with characters that are special in both HTML and SQL. It must match as plain text and come
  // back escaped in the search box.
  Answer answer = site.get("/adminusers.vexa?keywords=%3Ci%3E%27", site.adminSession());
  ASSERT_EQ(answer.statusLine, kOk);
  EXPECT_EQ(answer.header("Content-Type"), kHtml);
  const std::string& page = answer.body;
  expectInOrder(
      page,
      concat(
          {headPieces("人员信息管理", "adminusersaction.vexa"),
           {
               R"(<div class="layout doc-header fixed">)",
               R"(<li class="active"><a href="adminusers.vexa">记录簿管理</a></li>)",
               R"(<li><a href="adminoperators.vexa">操作员管理</a></li>)",
               R"(<form class="icon-sign-out" method="post" action="logout.vexa"><button type="submit">退出登录</button></form>)",
               R"(<div class="panel-head">)",
               R"(<button type="button" id="btn_add" class="button border-blue"><span class="icon-plus-square-o"></span> 添加人员</button>)",
               R"(<form id="search" method="get">)",
               R"(<input type="text" class="input border-blue" name="keywords" aria-label="姓名/员工号" placeholder="姓名/员工号" value="&lt;i&gt;&apos;">)",
               R"(<button type="submit" class="button bg-blue">查询</button>)",
               "</form>",
               R"(<div class="panel-body" style="padding:0">)",
               R"(<div class="table-responsive-y">)",
               R"(<table id="tb" class="table table-striped">)",
               R"(<tr><th>姓名</th><th>员工号</th><th>身份证号</th><th>电话</th><th class="text-center" style="width:150px">操作</th></tr>)",
               R"(<tbody id="show_tbody">)",
               R"(<td data-title="姓名">&lt;i&gt;&apos;李四&apos;&lt;/i&gt; &amp; &quot;王&quot;<input type="hidden" name="name" value="&lt;i&gt;&apos;李四&apos;&lt;/i&gt; &amp; &quot;王&quot;"></td>)",
               R"(<td data-title="员工号">0000000002<input type="hidden" name="cid" value="0000000002"></td>)",
               R"(<td data-title="身份证号"><input type="hidden" name="rid" value=""></td>)",
               R"(<td data-title="电话"><input type="hidden" name="mobile" value=""></td>)",
               R"(<input type="hidden" name="id" value="2">)",
               "</tbody>",
               R"(<tbody id="hide_tbody" style="display:none">)",
               R"(<td data-title="姓名"><input type="text" class="input" name="name" placeholder="姓名" value=""></td>)",
               R"(<td data-title="员工号"><input type="text" class="input" name="cid" placeholder="员工号" value=""></td>)",
               R"(<td data-title="身份证号"><input type="text" class="input" name="rid" placeholder="身份证号" value=""></td>)",
               R"(<td data-title="电话"><input type="text" class="input" name="mobile" placeholder="电话" value=""></td>)",
           },
           kBlankOperationCell,
           {"</tbody>", "</table>", R"(<div class="panel-foot">)",
            R"(<span class="button">第1页/共1页</span>)"},
           kTail}));
  expectInOrder(between(page, R"(<tbody id="show_tbody">)", "</tbody>"), kOperationCell);
  // One number in the list means that the keyword kept the other book out, in agreement with the
  // single page in the foot.
  EXPECT_EQ(listedCids(page), std::vector<std::string>{"0000000002"});
  // This covers the keyword as well as the name, since both contain the tag.
  EXPECT_EQ(page.find("<i>"), std::string::npos);

  // Without a keyword both books are listed. The pieces put id 2 before id 1, so the later book
  // comes first, the opposite of the order on the operators page.
  Answer all = site.get("/adminusers.vexa", site.adminSession());
  expectInOrder(
      all.body,
      {R"(<td data-title="员工号">0000000002<input type="hidden" name="cid" value="0000000002"></td>)",
       R"(<input type="hidden" name="id" value="2">)",
       R"(<td data-title="姓名">张三<input type="hidden" name="name" value="张三"></td>)",
       R"(<td data-title="身份证号">110101199001011234<input type="hidden" name="rid" value="110101199001011234"></td>)",
       R"(<td data-title="电话">13800000000<input type="hidden" name="mobile" value="13800000000"></td>)",
       R"(<input type="hidden" name="id" value="1">)"});
}

TEST(AdminUsers, PagesFifteenBooksAtATimeAndCarriesTheKeywordInEveryLink) {
  const std::string previousOff =
      R"(<button type="button" class="button" disabled="disabled">上一页</button>)";
  const std::string nextOff =
      R"(<button type="button" class="button" disabled="disabled">下一页</button>)";
  // The target goes into the link as it stands, so a case has to write it the way the HTML does,
  // with &amp; between parameters.
  auto previous = [](const std::string& target) {
    return R"(<a class="button" href=")" + target + R"(">上一页</a>)";
  };
  auto next = [](const std::string& target) {
    return R"(<a class="button" href=")" + target + R"(">下一页</a>)";
  };
  // The button group is compared whole, not searched, so a stray or missing button fails. An empty
  // `buttons` means that the group is there with nothing in it, as with 15 books, which fill one
  // page exactly.
  struct Case {
    int books;
    std::string query;
    std::string buttons;  // the panel foot's button group
    std::string label;
    std::vector<std::string> cids;  // first and last listed, or none
  };
  // With 15 to a page, 31 books make three pages: 31 to 17, 16 to 2, and 1 alone. Page 9 is pulled
  // back to 3, page -4 up to 1, and 1.5 lands on 2. The keyword 000000002 fits book 2 and books 20
  // to 29, eleven in all, so page 2 of that search becomes page 1 of 1.
  const Case cases[] = {
      // Nothing listed: nowhere to go, whatever the page asked.
      {0, "", previousOff + nextOff, "第0页/共0页", {}},
      {0, "?page=0", previousOff + nextOff, "第1页/共0页", {}},
      {15, "", "", "第1页/共1页", {"0000000015", "0000000001"}},
      {16,
       "",
       previousOff + next("adminusers.vexa?page=2"),
       "第1页/共2页",
       {"0000000016", "0000000002"}},
      {16,
       "?page=2",
       previous("adminusers.vexa?page=1") + nextOff,
       "第2页/共2页",
       {"0000000001", "0000000001"}},
      {31,
       "?page=1.5",
       previous("adminusers.vexa?page=1") + next("adminusers.vexa?page=3"),
       "第2页/共3页",
       {"0000000016", "0000000002"}},
      {31,
       "?page=9",
       previous("adminusers.vexa?page=2") + nextOff,
       "第3页/共3页",
       {"0000000001", "0000000001"}},
      {31,
       "?page=-4",
       previousOff + next("adminusers.vexa?page=2"),
       "第1页/共3页",
       {"0000000031", "0000000017"}},
      // The keyword stays in the links, percent-encoded; "%" matches every row.
      {31,
       "?keywords=%E4%B9%A6&page=2",
       previous("adminusers.vexa?keywords=%E4%B9%A6&amp;page=1") +
           next("adminusers.vexa?keywords=%E4%B9%A6&amp;page=3"),
       "第2页/共3页",
       {"0000000016", "0000000002"}},
      {31,
       "?keywords=%25&page=3",
       previous("adminusers.vexa?keywords=%25&amp;page=2") + nextOff,
       "第3页/共3页",
       {"0000000001", "0000000001"}},
      // Digits narrow the list to the staff numbers that hold them.
      {31, "?keywords=000000002&page=2", "", "第1页/共1页", {"0000000029", "0000000002"}},
      {31, "?keywords=nobody", previousOff + nextOff, "第0页/共0页", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.books) + " books " + c.query);
    // A new site for each case starts with no books, so the counts and page totals of one case do
    // not leak into the next.
    PageSite site;
    addBooks(site, c.books);
    Answer answer = site.get("/adminusers.vexa" + c.query, site.adminSession());
    ASSERT_EQ(answer.statusLine, kOk);
    // The cut ends at the first closing div, which holds as long as the group contains no div of
    // its own.
    EXPECT_EQ(between(answer.body, R"(<div class="button-group">)", "</div>"), c.buttons);
    EXPECT_EQ(between(answer.body, R"(<div class="x6 text-right">)", "</div>"),
              R"(<span class="button">)" + c.label + "</span>");
    std::vector<std::string> cids = listedCids(answer.body);
    if (c.cids.empty()) {
      EXPECT_TRUE(cids.empty());
    } else {
      // An empty list must stop the test here, because front() and back() are undefined on an
      // empty vector.
      ASSERT_FALSE(cids.empty());
      // A page with one book has the same first and last number, which is why some cases name a
      // number twice. The outer parentheses keep the commas in the braces from splitting the
      // macro's arguments.
      EXPECT_EQ((std::vector<std::string>{cids.front(), cids.back()}), c.cids);
    }
  }
}

TEST(AdminUsers, APageNumberThatIsNoNumberGivesTheFailingPageReply) {
  PageSite site;
  addBooks(site, 3);
  // A number out of range or with a fraction is brought to a valid page, as the paging cases show;
  // text that is no number ends the page instead. The status stays 200, so the empty body is the
  // only sign of failure.
  Answer answer = site.get("/adminusers.vexa?page=abc", site.adminSession());
  EXPECT_EQ(answer.statusLine, kOk);
  EXPECT_EQ(answer.body, "");
}

TEST(AdminPages, ABrokenDatabaseGivesTheFailingPageReply) {
  PageSiteOptions options;
  // The home has a database without tables, so the pages' queries have nothing to read.
  options.createTables = false;
  PageSite site(options);
  for (const char* path : {"/adminusers.vexa", "/adminoperators.vexa"}) {
    SCOPED_TRACE(path);
    Answer answer = site.get(path, site.adminSession());
    // A 200 here also shows that the guard let the administrator through, since a refused session
    // would get the redirect to sign-in.
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.body, "");
  }
}

}  // namespace
