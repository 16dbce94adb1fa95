// Sign-in, sign-out, keep-alive and the session guards, over HTTP against a temporary home.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PageSite.h"
#include "pages/Guards.h"
#include "store/Statements.h"

namespace {

using testing_support::Answer;
using testing_support::errorReply;
using testing_support::formBody;
using testing_support::kFound;
using testing_support::kHtml;
using testing_support::kJson;
using testing_support::kOk;
using testing_support::kSuccess;
using testing_support::kTimeout;
using testing_support::PageSite;
using testing_support::PageSiteOptions;
using testing_support::passwordDigest;
using testing_support::sessionIdOf;

constexpr const char* kNoPassword = "该操作员尚未设置密码，请联系管理员";

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold. Used to store a digest in lowercase.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The operators every test starts with.
void addOperators(PageSite& site) {
  // The rows cover the states a stored password can have: a digest as passwordDigest writes it,
  // the same kind of digest in lowercase, an empty string, and NULL. The last row has a name full
  // of characters that are special in HTML and in scripts. Tests address the operators by these
  // numbers, so changing a row changes what several tests mean.
  auto db = site.db();
  auto add = [&](const char* cid, const char* name, store::Param password) {
    db->exec(store::sql::kAddOperator, {std::string(cid), std::string(name), password});
  };
  add("0000000001", "张三", passwordDigest("0000000001", "secret"));
  add("0000000002", "李四", lower(passwordDigest("0000000002", "pw2")));
  add("0000000003", "王五", std::string());
  add("0000000004", "赵六", nullptr);
  add("0000000005", "</script><b>\"'&", std::string());
}

// Reads the column straight from the database, past the pages under test. A row without a
// "Password" entry gives "<NULL>", which keeps NULL apart from an empty string; a number with no
// row gives "<NULL>" as well.
std::string storedPassword(PageSite& site, const std::string& cid) {
  auto row = site.db()->stepQuery(store::sql::kFindOperator, {cid});
  return row && row->contains("Password") ? (*row)["Password"].get<std::string>() : "<NULL>";
}

// The alert page, written out; `js` is the alert text as it must stand in the script.
std::string alertPage(std::optional<std::string> title, const std::string& js,
                      const std::string& target) {
  // Tests compare the whole page with this text, so a changed line break or attribute fails them.
  // Without a title the <title> line is left out entirely. Neither `js` nor `target` is escaped
  // here.
  return "<!DOCTYPE html>\n<html lang=\"zh-cn\">\n<head>\n<meta charset=\"UTF-8\">\n" +
         (title ? "<title>" + *title + "</title>\n" : std::string()) +
         "<script type=\"text/javascript\">\nalert(\"" + js + "\");\nwindow.location.href = \"" +
         target + "\";\n</script>\n</head>\n</html>\n";
}

std::string signInForm(const std::string& cid, const std::string& password) {
  return formBody({{"username", cid}, {"password", password}});
}

// A short form of an answer: "-> target" for a redirect, else the body.
std::string outcome(const Answer& answer) {
  if (answer.statusLine == kFound) return "-> " + answer.header("Location");
  return answer.body;
}

TEST(Login, WritesTheSignInForm) {
  PageSite site;
  // The page must come out the same for both methods, since a browser may arrive here by either.
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    Answer answer = testing_support::parseAnswer(site.raw(method, "/login.vexa", "", ""));
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kHtml);
    const char* inOrder[] = {
        R"(<meta charset="utf-8">)",
        R"(<meta http-equiv="X-UA-Compatible" content="IE=edge">)",
        R"(content="width=device-width, initial-scale=1.0")",
        R"(<meta name="renderer" content="webkit">)",
        "<title>登录 - 记录簿借还系统</title>",
        R"(href="css/pintuer.css")",
        R"(href="css/login.css")",
        R"(src="js/jquery.min.js")",
        R"(src="js/pintuer.js")",
        R"(src="js/respond.js")",
        "</head>",
        R"(<div class="bg"></div>)",
        R"(<main class="container">)",
        R"(class="line bouncein")",
        R"(class="xs6 xm4 xs3-move xm4-move")",
        "height:50px",
        R"(class="panel loginbox")",
        R"(<form action="signin.vexa" method="post">)",
        R"(class="text-center margin-big padding-big-top"><h2>记录簿借还系统</h2>)",
        R"(type="text" class="input input-big" name="username" autocomplete="username" aria-label="登录账号" placeholder="登录账号" data-validate="required:请填写账号" autofocus>)",
        R"(<span class="icon icon-user margin-small"></span>)",
        R"(type="password" class="input input-big" name="password" autocomplete="current-password" aria-label="登录密码" placeholder="登录密码" data-validate="required:请填写密码">)",
        R"(<span class="icon icon-key margin-small"></span>)",
        R"(<button type="submit" class="button button-block bg-main text-big input-big">登录</button>)",
        "</form>",
        "记录簿借还系统 " RB_BUILD_YEAR
        R"(&nbsp;|&nbsp;<a href="help.html" target="_blank">使用帮助</a>)",
        "</main>",
        "</html>",
    };
    // The search for a piece starts where the previous one was found, not behind it, so pieces may
    // overlap but never go backwards. The inner check is an ASSERT because a position of npos
    // would make the following searches meaningless.
    std::size_t at = 0;
    for (const char* piece : inOrder) {
      SCOPED_TRACE(piece);
      std::size_t found = answer.body.find(piece, at);
      ASSERT_NE(found, std::string::npos);
      at = found;
    }
  }
}

// An unknown name and a wrong password get one answer, so that names cannot be told apart.
const std::string kRefused =
    alertPage("用户名或密码错误", "用户名或密码错误，若忘记密码，请联系管理员。", "login.vexa");
// What the JSON services answer where the sign-in page shows kRefused; it is likewise one text for
// an unknown name and a wrong password.
const std::string kRefusedReply = errorReply("用户名或密码错误！");

TEST(SignIn, AnswersEachOutcome) {
  struct Case {
    std::string form;
    std::string expected;  // the alert page, or "-> " and the redirect target
    const char* admin;     // session values afterwards
    const char* operatorName;
  };
  const std::string empty = alertPage("用户名或密码错误", "用户名或密码不能为空", "login.vexa");
  const std::string unknown = kRefused;
  const std::string wrong = kRefused;
  // The cases share one site and its clock stands still, so wrong passwords add up per name. Five
  // for one name would start a pause and change the later answers; here 0000000001, 0000000002 and
  // "admin" get one each. The administrator's sign-in name is matched with its case: "Admin" is
  // treated as an unknown name.
  const Case cases[] = {
      {formBody({{"username", ""}, {"password", "x"}}), empty, "", ""},
      {formBody({{"username", "0000000001"}, {"password", ""}}), empty, "", ""},
      {formBody({{"other", "1"}}), empty, "", ""},
      {"", empty, "", ""},
      {formBody({{"username", "0000000099"}, {"password", "x"}}), unknown, "", ""},
      {formBody({{"username", "admin"}, {"password", "wrong"}}), unknown, "", ""},
      {formBody({{"username", "Admin"}, {"password", "tovel"}}), unknown, "", ""},
      {formBody({{"username", "0000000001"}, {"password", "wrong"}}), wrong, "", ""},
      {formBody({{"username", "0000000002"}, {"password", "PW2"}}), wrong, "", ""},
      {formBody({{"username", "0000000003"}, {"password", "x"}}),
       alertPage("尚未设置密码", "该操作员尚未设置密码，请联系管理员", "login.vexa"), "", ""},
      {formBody({{"username", "0000000001"}, {"password", "secret"}}),
       "-> http://test/operate.vexa", "0000000001", "张三"},
      // Stored in lowercase hexadecimal.
      {formBody({{"username", "0000000002"}, {"password", "pw2"}}), "-> http://test/operate.vexa",
       "0000000002", "李四"},
      // The starter password signs in to the change form only.
      {formBody({{"username", "admin"}, {"password", "tovel"}}),
       "-> http://test/adminpassword.vexa", "Admin", ""},
  };
  PageSite site;
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Answer answer = site.post("/signin.vexa", c.form);
    EXPECT_EQ(outcome(answer), c.expected);
    // An expected text starting with '<' is an alert page, which is sent with status 200 even for
    // a refusal. For redirects outcome() has already checked the status.
    if (c.expected.starts_with("<")) {
      EXPECT_EQ(answer.statusLine, kOk);
      EXPECT_EQ(answer.header("Content-Type"), kHtml);
    }
    // The posts carry no session id, so the id is taken from the answer. After a refusal both
    // values must read as empty.
    const std::string id = sessionIdOf(answer);
    EXPECT_EQ(site.sessionValue(id, "admin"), c.admin);
    EXPECT_EQ(site.sessionValue(id, "operator"), c.operatorName);
  }
  // Wrong passwords stored nothing.
  EXPECT_EQ(storedPassword(site, "0000000001"), passwordDigest("0000000001", "secret"));
  // This operator also signed in successfully above, so the check shows too that a sign-in does
  // not rewrite a lowercase digest in another case.
  EXPECT_EQ(storedPassword(site, "0000000002"), lower(passwordDigest("0000000002", "pw2")));
}

// Nobody claims an account by signing in first: without a password there is no sign-in.
TEST(SignIn, AnOperatorWithoutAPasswordCannotSignIn) {
  PageSite site;
  addOperators(site);
  for (const char* cid : {"0000000003", "0000000004"}) {  // "" and NULL
    SCOPED_TRACE(cid);
    Answer answer = site.post("/signin.vexa", formBody({{"username", cid}, {"password", "pw"}}));
    EXPECT_EQ(answer.body, alertPage("尚未设置密码", kNoPassword, "login.vexa"));
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), "");
    // The JSON service must refuse for the same reason as the page; either of them could otherwise
    // be the way to claim the account.
    Answer service =
        site.post("/checkloginoperate.vexa", formBody({{"username", cid}, {"password", "pw"}}));
    EXPECT_EQ(service.body, errorReply(kNoPassword));
    EXPECT_EQ(site.sessionValue(sessionIdOf(service), "admin"), "");
  }
  // The password offered in the attempts was not stored, and the empty string and NULL were not
  // turned into one another.
  EXPECT_EQ(storedPassword(site, "0000000003"), "");
  EXPECT_EQ(storedPassword(site, "0000000004"), "<NULL>");
}

// The administrator's one-time password signs in only to the form where the operator chooses a
// password of their own; then it is worth nothing.
TEST(SignIn, AOneTimePasswordLeadsToTheChoiceOfAnOwnPassword) {
  PageSite site;
  addOperators(site);
  const std::string cid = "0000000001";
  // A one-time password is stored as "ONCE:" followed by the usual digest. The prefix is what
  // tells it from an operator's own password, so the digest must be made with the same number and
  // the exact letters.
  site.db()->exec("UPDATE Operators SET Password = ? WHERE CID = ?",
                  {"ONCE:" + passwordDigest(cid, "Once-1"), cid});
  EXPECT_EQ(
      outcome(site.post("/signin.vexa", signInForm(cid, "once-1"))),
      alertPage("用户名或密码错误", "用户名或密码错误，若忘记密码，请联系管理员。", "login.vexa"));
  // The service has no form to lead to, so it refuses even the correct one-time password and names
  // the sign-in page instead.
  EXPECT_EQ(site.post("/checkloginoperate.vexa", signInForm(cid, "Once-1")).body,
            errorReply("请从登录页面登录，设置您自己的密码"));
  Answer signedIn = site.post("/signin.vexa", signInForm(cid, "Once-1"));
  EXPECT_EQ(outcome(signedIn), "-> http://test/choosepassword.vexa");
  const std::string id = sessionIdOf(signedIn);
  // The session has passed the one-time check but is not signed in: "admin" stays empty. That is
  // why operate.vexa turns it away in the next step while choosepassword.vexa serves it.
  EXPECT_EQ(site.sessionValue(id, "admin"), "");
  EXPECT_EQ(outcome(site.get("/operate.vexa", id)), "-> http://test/login.vexa");
  EXPECT_NE(site.get("/choosepassword.vexa", id).body.find("<h2>设置新密码</h2>"),
            std::string::npos);
  struct Case {
    const char* password;
    const char* repeated;
    const char* refusal;
  };
  // Each entry breaks one rule and keeps the others: "mine-12" is long enough but repeated
  // differently, "mine1" is repeated correctly but has 5 characters, and "Once-1" has the required
  // 6 but equals the one-time password.
  const Case refused[] = {
      {"mine-12", "mine-13", "两次输入的密码不一致"},
      {"mine1", "mine1", "新密码至少需要6个字符"},
      {"Once-1", "Once-1", "新密码不能与一次性密码相同"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.password);
    Answer answer =
        site.post("/choosepassword.vexa",
                  formBody({{"newpassword", c.password}, {"newpassword2", c.repeated}}), id);
    EXPECT_NE(answer.body.find(std::string("id=\"password_alert\">") + c.refusal),
              std::string::npos)
        << answer.body;
    // A refusal must leave the one-time password in place; the same session id is used for the
    // next attempt and finally for the choice that succeeds.
    EXPECT_EQ(storedPassword(site, cid), "ONCE:" + passwordDigest(cid, "Once-1"));
  }
  Answer chosen =
      site.post("/choosepassword.vexa",
                formBody({{"newpassword", "mine-12"}, {"newpassword2", "mine-12"}}), id);
  EXPECT_EQ(chosen.body,
            alertPage(std::nullopt, "密码已设置，请牢记您的登录密码。", "operate.vexa"));
  // The prefix is gone: the new digest replaces the one-time password instead of standing beside
  // it.
  EXPECT_EQ(storedPassword(site, cid), passwordDigest(cid, "mine-12"));
  // The id is read from the answer, not reused, so the check holds whether or not the choice moves
  // the session to a new id. From here the session is signed in like one from an ordinary sign-in.
  EXPECT_EQ(site.sessionValue(sessionIdOf(chosen), "admin"), cid);
  EXPECT_EQ(site.sessionValue(sessionIdOf(chosen), "operator"), "张三");
  // The used one-time password is now a plain wrong password, with the same answer as at the start
  // of the test.
  EXPECT_EQ(
      outcome(site.post("/signin.vexa", signInForm(cid, "Once-1"))),
      alertPage("用户名或密码错误", "用户名或密码错误，若忘记密码，请联系管理员。", "login.vexa"));
  EXPECT_EQ(outcome(site.post("/signin.vexa", signInForm(cid, "mine-12"))),
            "-> http://test/operate.vexa");
  // Without a one-time sign-in the form sends the browser to sign in.
  EXPECT_EQ(outcome(site.post("/choosepassword.vexa",
                              formBody({{"newpassword", "x-12345"}, {"newpassword2", "x-12345"}}),
                              site.session(std::nullopt))),
            "-> http://test/login.vexa");
}

TEST(SignIn, OfSimultaneousChoicesOnlyOneStoresItsPassword) {
  PageSite site;
  addOperators(site);
  const std::string cid = "0000000003";
  // The operator starts without a password, so the one-time password set here is the only way in.
  site.db()->exec("UPDATE Operators SET Password = ? WHERE CID = ?",
                  {"ONCE:" + passwordDigest(cid, "Once-1"), cid});
  const std::string id = sessionIdOf(site.post("/signin.vexa", signInForm(cid, "Once-1")));
  std::vector<std::string> forms;
  for (int i = 0; i < 20; ++i) {
    // Gives "mine-10" to "mine-29": all different, so the stored digest shows whose choice was
    // kept, and all 7 characters long, so none is refused by the length rule.
    const std::string password = "mine-" + std::to_string(10 + i);
    forms.push_back(formBody({{"newpassword", password}, {"newpassword2", password}}));
  }
  // All posts use the one session, which holds a single right to choose. The bodies are read by
  // the index of their forms, which is how the winner's password is found again below.
  std::vector<std::string> bodies = site.postAtOnce("/choosepassword.vexa", forms, id);
  std::optional<int> winner;
  for (int i = 0; i < 20; ++i) {
    // A redirect has an empty body, while the request that stored its password answers with the
    // alert page. A second body with text would mean that two requests both believed they had
    // succeeded.
    if (bodies[i].empty()) continue;  // sent to sign in again
    EXPECT_FALSE(winner) << "both " << *winner << " and " << i << " stored";
    winner = i;
  }
  // An ASSERT, because the next line dereferences the winner.
  ASSERT_TRUE(winner);
  // Compares the database with the request that reported success: if form 3 won, the digest must
  // be that of "mine-13". A later request overwriting the password in silence would fail here.
  EXPECT_EQ(storedPassword(site, cid), passwordDigest(cid, "mine-" + std::to_string(10 + *winner)));
}

TEST(SignIn, TheNameFromTheDatabaseIsKeptExactly) {
  PageSite site;
  addOperators(site);
  site.db()->exec("UPDATE Operators SET Password = ? WHERE CID = '0000000005'",
                  {passwordDigest("0000000005", "pw")});
  Answer answer = site.post("/signin.vexa", signInForm("0000000005", "pw"));
  EXPECT_EQ(outcome(answer), "-> http://test/operate.vexa");
  // The session must hold the raw text of the row. Escaping belongs where a page writes the name;
  // applied at sign-in already, it would fail this comparison.
  EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "operator"), "</script><b>\"'&");
}

TEST(SignIn, SendsASignedInAdministratorOnWithoutReadingTheForm) {
  PageSite site;
  const std::string admin = site.adminSession();
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    // The posted form lacks the password and the GET has no form, yet both are redirected. So the
    // session is looked at before the method and the fields: without that order the GET would get
    // 405 and the post the alert about empty fields.
    Answer answer = testing_support::parseAnswer(site.raw(
        method, "/signin.vexa", admin,
        std::string(method) == "POST" ? std::optional<std::string>("username=x") : std::nullopt));
    EXPECT_EQ(outcome(answer), "-> http://test/adminusers.vexa");
  }
}

TEST(SignIn, RefusesRequestsWithoutAForm) {
  struct Case {
    const char* method;
    const char* path;
    const char* contentType;  // with a body "username=admin&password=tovel"; nullptr: no body
  };
  // GET on /signin.vexa is not listed because it is answered with 405, as the next test shows. The
  // PUT has the right content type and still fails, so the method counts as well as the type.
  const Case cases[] = {
      {"GET", "/checkloginoperate.vexa", nullptr},
      {"GET", "/checkloginadmin.vexa", nullptr},
      {"POST", "/signin.vexa", "text/plain"},
      {"POST", "/checkloginoperate.vexa", "text/plain"},
      {"POST", "/checkloginadmin.vexa", "application/json"},
      {"PUT", "/checkloginadmin.vexa", "application/x-www-form-urlencoded"},
  };
  PageSite site;
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    std::optional<std::string> body;
    // The credentials are correct, so a refusal can only come from the kind of request, and the
    // empty "admin" value below shows that they were not used.
    if (c.contentType) body = "username=admin&password=tovel";
    Answer answer = testing_support::parseAnswer(
        site.raw(c.method, c.path, "", body, c.contentType ? c.contentType : ""));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(answer.header("Content-Type"), kHtml);
    EXPECT_EQ(answer.body, "非法请求!");
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), "");
  }
}

// A request that is no form post at all gets the status that says what is wrong with it.
TEST(SignIn, AnswersOtherKindsOfRequestByTheirStatus) {
  struct Case {
    const char* head;  // after the request line and Host
    const char* body;
    const char* status;
    const char* allow;
  };
  // The lengths must fit the bodies: the chunk size 1d is hexadecimal for the 29 bytes of
  // "username=admin&password=tovel", and the multipart body is 66 bytes with its line ends. When
  // editing a body, change its number too, or the request fails for another reason than the one
  // tested.
  const Case cases[] = {
      {"", "", "405 Method Not Allowed", "POST"},
      {"Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n",
       "1d\r\nusername=admin&password=tovel\r\n0\r\n\r\n", "411 Length Required", ""},
      {"Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 66\r\n",
       "--b\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nx\r\n--b--\r\n",
       "400 Bad Request", ""},
  };
  PageSite site;
  addOperators(site);
  for (const char* method : {"GET", "POST"}) {
    for (const auto& c : cases) {
      // Pairs methods with cases: the entry with an empty head runs for GET only, the two with
      // headers for POST only.
      if ((std::string(method) == "GET") != (*c.head == 0)) continue;
      SCOPED_TRACE(std::string(method) + " " + c.head);
      // The GET carries correct credentials in its query, to show that a sign-in is not taken from
      // the address.
      const std::string target = std::string(method) == "GET"
                                     ? "/signin.vexa?username=admin&password=tovel"
                                     : "/signin.vexa";
      // The request is written out by hand so that the transfer headers of the table go out
      // exactly as they stand.
      Answer answer = testing_support::parseAnswer(testing_support::exchange(
          site.port(), std::string(method) + " " + target + " HTTP/1.1\r\nHost: test\r\n" + c.head +
                           "\r\n" + c.body));
      EXPECT_EQ(answer.statusLine, std::string("HTTP/1.1 ") + c.status);
      EXPECT_EQ(answer.header("Allow"), c.allow);
      // The body repeats the status without the protocol, for example "411 Length Required".
      EXPECT_EQ(answer.body, c.status);
      EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), "");
    }
  }
}

TEST(CheckLoginOperate, AnswersEachOutcomeInPrettyJson) {
  struct Case {
    std::string form;
    std::string body;
    const char* admin;
  };
  // Wrong, empty and missing fields are answered with status 200 like a success; a caller has to
  // read the JSON to tell them apart. The wrong password for 0000000001 comes before the right
  // one, which must still work after a single failure.
  const Case cases[] = {
      {formBody({{"username", ""}, {"password", "x"}}), errorReply("用户名或密码不能为空"), ""},
      {formBody({{"username", "0000000001"}}), errorReply("用户名或密码不能为空"), ""},
      {formBody({{"username", "0000000099"}, {"password", "x"}}), kRefusedReply, ""},
      // The administrator is no operator.
      {formBody({{"username", "admin"}, {"password", "tovel"}}), kRefusedReply, ""},
      {formBody({{"username", "0000000001"}, {"password", "wrong"}}), kRefusedReply, ""},
      {formBody({{"username", "0000000001"}, {"password", "secret"}}), kSuccess, "0000000001"},
      {formBody({{"username", "0000000002"}, {"password", "pw2"}}), kSuccess, "0000000002"},
      {formBody({{"username", "0000000003"}, {"password", "pw"}}), errorReply(kNoPassword), ""},
  };
  PageSite site;
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Answer answer = site.post("/checkloginoperate.vexa", c.form);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), c.admin);
  }
  // Nothing was stored for the operator without a password.
  EXPECT_EQ(storedPassword(site, "0000000003"), "");
}

TEST(CheckLoginAdmin, AcceptsOnlyTheAdministrator) {
  struct Case {
    std::string form;
    bool success;
  };
  // The success comes first on purpose of no other case: every post starts without a session id,
  // so a refused one cannot profit from it. An operator's correct password is refused here, as the
  // administrator's is on the operators' service.
  const Case cases[] = {
      {formBody({{"username", "admin"}, {"password", "tovel"}}), true},
      {formBody({{"username", "admin"}, {"password", "Tovel"}}), false},
      {formBody({{"username", "Admin"}, {"password", "tovel"}}), false},
      {formBody({{"username", "admin"}, {"password", ""}}), false},
      {formBody({{"username", ""}, {"password", ""}}), false},
      {"", false},
      {formBody({{"username", "0000000001"}, {"password", "secret"}}), false},
  };
  PageSite site;
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Answer answer = site.post("/checkloginadmin.vexa", c.form);
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.header("Content-Type"), kJson);
    EXPECT_EQ(answer.body, c.success ? kSuccess : errorReply("用户名或密码错误！"));
    // The session holds "Admin" with a capital, although the name typed in the form must be
    // "admin".
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), c.success ? "Admin" : "");
  }
}

TEST(AdminSignIn, TheSettingReplacesTheDefaultButNotOperatorDigests) {
  struct Case {
    const char* path;
    const char* password;
    std::string expected;
  };
  const std::string refused = errorReply("用户名或密码错误！");
  // The wrong attempts against the administrator stay at two, below the five that would start a
  // pause, so the cases can share a site.
  const Case cases[] = {
      {"/checkloginadmin.vexa", "tovel", refused},
      {"/checkloginadmin.vexa", "s3cret-enough", kSuccess},
      {"/signin.vexa", "s3cret-enough", "-> http://test/adminusers.vexa"},
      // Without an operator "admin", the default password is an unknown operator's.
      {"/signin.vexa", "tovel", kRefused},
  };
  // The setting has to be in the options before PageSite is constructed from them.
  PageSiteOptions options;
  options.adminPasswordSetting = "s3cret-enough";
  PageSite site(options);
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.password);
    Answer answer = site.post(c.path, formBody({{"username", "admin"}, {"password", c.password}}));
    EXPECT_EQ(outcome(answer), c.expected);
  }
  // The operator's digest was computed without regard to the setting and must still match.
  Answer operatorAnswer =
      site.post("/signin.vexa", formBody({{"username", "0000000001"}, {"password", "secret"}}));
  EXPECT_EQ(outcome(operatorAnswer), "-> http://test/operate.vexa");
}

TEST(SignIn, MovesTheSessionToANewId) {
  struct Case {
    const char* path;
    std::string form;
    const char* admin;
    const char* landing;  // where index sends the new id
  };
  const Case cases[] = {
      {"/signin.vexa", formBody({{"username", "admin"}, {"password", "tovel"}}), "Admin",
       "http://test/adminpassword.vexa"},
      {"/signin.vexa", formBody({{"username", "0000000001"}, {"password", "secret"}}), "0000000001",
       "http://test/operate.vexa"},
      {"/signin.vexa", formBody({{"username", "0000000002"}, {"password", "pw2"}}), "0000000002",
       "http://test/operate.vexa"},
      {"/checkloginoperate.vexa", formBody({{"username", "0000000001"}, {"password", "secret"}}),
       "0000000001", "http://test/operate.vexa"},
      {"/checkloginadmin.vexa", formBody({{"username", "admin"}, {"password", "tovel"}}), "Admin",
       "http://test/adminpassword.vexa"},
  };
  PageSite site;
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (" " + c.form));
    // A stored session in which nobody is signed in, as a browser has it after opening the sign-in
    // page.
    const std::string old = site.session(std::nullopt);
    // A value that sign-in knows nothing about: finding it under the new id shows that the whole
    // session moved and was not built anew from the sign-in values.
    site.sessions().setSession(old, "note", "kept");
    Answer answer = site.post(c.path, c.form, old);
    const std::string fresh = sessionIdOf(answer);
    // An ASSERT, since without a full id the comparisons below would be about an empty or broken
    // one.
    ASSERT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh, old);
    // The old id must be gone and not just differ; whoever knew it before the sign-in must not
    // share the signed-in session. The request to index.vexa with it confirms this through a page.
    EXPECT_FALSE(site.sessions().contains(old));
    EXPECT_EQ(site.sessionValue(fresh, "admin"), c.admin);
    EXPECT_EQ(site.sessionValue(fresh, "note"), "kept");
    EXPECT_EQ(outcome(site.get("/index.vexa", old)), "-> http://test/login.vexa");
    EXPECT_EQ(outcome(site.get("/index.vexa", fresh)), std::string("-> ") + c.landing);
  }
}

// An old database may hold an operator whose staff number is "Admin", the text the session's
// "admin" holds for the administrator. Signed in, that operator has an operator's rights only.
TEST(SignIn, AnOperatorNamedAdminGetsNoAdministratorRights) {
  // This operator is the only row, and the rights are told apart by the session's "role" value,
  // which a sign-in as operator leaves empty. "admin" alone cannot decide, because it reads
  // "Admin" in both cases.
  PageSite site;
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("Admin"), std::string("冒充"), passwordDigest("Admin", "pw")});
  for (const char* path : {"/signin.vexa", "/checkloginoperate.vexa"}) {
    SCOPED_TRACE(path);
    const std::string id = sessionIdOf(site.post(path, signInForm("Admin", "pw")));
    ASSERT_EQ(site.sessionValue(id, "admin"), "Admin");
    EXPECT_EQ(site.sessionValue(id, "role"), "");
    EXPECT_EQ(outcome(site.get("/index.vexa", id)), "-> http://test/operate.vexa");
    EXPECT_EQ(site.get("/operate.vexa", id).statusLine, kOk);
    EXPECT_EQ(outcome(site.get("/adminusers.vexa", id)), "-> http://test/login.vexa");
    EXPECT_EQ(outcome(site.get("/adminoperators.vexa", id)), "-> http://test/login.vexa");
    for (const char* service : {"/adminusersaction.vexa", "/adminoperatorsaction.vexa"}) {
      // The form would be a complete order to add an entry. A refusal that came after the work
      // would leave a row, which the table checks at the end of the test would find.
      EXPECT_EQ(site.post(service, "action=add&cid=0000000009&name=x&password=", id).body,
                kTimeout);
    }
    // Sign-in is not skipped as for the administrator: the form is read.
    EXPECT_EQ(outcome(site.post("/signin.vexa", signInForm("", ""), id)),
              alertPage("用户名或密码错误", "用户名或密码不能为空", "login.vexa"));
  }
  EXPECT_TRUE(site.db()->getTable("SELECT * FROM UsrList").empty());
  // One row is left: the operator added at the start. Neither service added number 0000000009.
  EXPECT_EQ(site.db()->getTable("SELECT * FROM Operators").size(), 1u);
}

TEST(SignIn, AdministratorKeepsTheOperatorValue) {
  PageSite site;
  // A browser on which an operator is already signed in. The administrator's sign-in replaces
  // "admin" but leaves "operator" as it was, so code must not take a present operator name as
  // proof that an operator is signed in.
  const std::string id = site.session("0000000001", "张三");
  Answer answer = site.post("/checkloginadmin.vexa",
                            formBody({{"username", "admin"}, {"password", "tovel"}}), id);
  const std::string fresh = sessionIdOf(answer);
  EXPECT_NE(fresh, id);
  EXPECT_EQ(site.sessionValue(fresh, "admin"), "Admin");
  EXPECT_EQ(site.sessionValue(fresh, "operator"), "张三");
}

TEST(SignIn, AFailedSignInKeepsIdAndSession) {
  struct Case {
    const char* path;
    std::string form;
  };
  // The names differ from the operator who holds the session, or the fields are empty, so a
  // failure that wrote any of its input to the session would show in the values below.
  const Case cases[] = {
      {"/signin.vexa", formBody({{"username", "0000000002"}, {"password", "wrong"}})},
      {"/signin.vexa", formBody({{"username", "0000000099"}, {"password", "x"}})},
      {"/signin.vexa", formBody({{"username", ""}, {"password", ""}})},
      {"/checkloginoperate.vexa", formBody({{"username", "0000000002"}, {"password", "wrong"}})},
      {"/checkloginadmin.vexa", formBody({{"username", "admin"}, {"password", "wrong"}})},
  };
  PageSite site;
  addOperators(site);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (" " + c.form));
    const std::string id = site.session("0000000001", "张三");
    Answer answer = site.post(c.path, c.form, id);
    // The id changes only on success. A failed attempt must neither sign out the operator who is
    // working in that browser nor replace the session.
    EXPECT_EQ(sessionIdOf(answer), id);
    EXPECT_EQ(site.sessionValue(id, "admin"), "0000000001");
    EXPECT_EQ(site.sessionValue(id, "operator"), "张三");
  }
}

// Both operator sign-ins, each with its answers for a wrong password and for a pause.
struct SignInPage {
  // The tests post to `path` and compare the complete body with `wrong` or `paused`, so one loop
  // covers the alert page and the JSON answer.
  const char* path;
  std::string wrong;
  std::string paused;
};

std::vector<SignInPage> operatorSignInPages() {
  return {
      {"/signin.vexa", kRefused,
       alertPage("尝试次数过多", "尝试次数过多，请稍后再试", "login.vexa")},
      {"/checkloginoperate.vexa", kRefusedReply, errorReply("尝试次数过多，请稍后再试")},
  };
}

TEST(SignInDelay, FiveWrongPasswordsPauseThatNumberForAMinuteWithoutCheckingThePassword) {
  for (const SignInPage& page : operatorSignInPages()) {
    SCOPED_TRACE(page.path);
    // A new site for each page, so that the count and the clock start afresh and the first page's
    // failures do not pause the second.
    PageSite site;
    addOperators(site);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(site.post(page.path, signInForm("0000000001", "wrong")).body, page.wrong);
      // The wrong passwords fall at 0, 1000, 2000, 3000 and 4000 ms, and the clock then stands at
      // 5000. The pause runs from the fifth, so it ends at 64000 ms.
      site.advanceClock(1000);
    }
    // Paused: the right password is not checked either, and the session stays empty.
    Answer answer = site.post(page.path, signInForm("0000000001", "secret"));
    EXPECT_EQ(answer.body, page.paused);
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), "");
    // Other numbers are not slowed down, and an operator without a password is not stored one.
    EXPECT_NE(site.post(page.path, signInForm("0000000002", "pw2")).body, page.paused);
    // From 5000 this leads to 63999 ms, still paused; the further millisecond below reaches 64000,
    // where the right password is checked again.
    site.advanceClock(60000 - 1000 - 1);  // 1 ms before the end of the pause
    EXPECT_EQ(site.post(page.path, signInForm("0000000001", "secret")).body, page.paused);
    site.advanceClock(1);
    answer = site.post(page.path, signInForm("0000000001", "secret"));
    EXPECT_NE(answer.body, page.paused);
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "admin"), "0000000001");
    // The right password started the count afresh.
    for (int i = 0; i < 4; ++i) site.post(page.path, signInForm("0000000001", "wrong"));
    // The four new failures and the five old ones all lie within 15 minutes, so without the fresh
    // start this sign-in would be paused. The text is searched for, not compared, because success
    // looks different on the two pages.
    EXPECT_EQ(site.post(page.path, signInForm("0000000001", "secret")).body.find("尝试次数过多"),
              std::string::npos);
  }
}

// A name that is no operator pauses like one with wrong passwords, so the pause tells nothing.
TEST(SignInDelay, UnknownNamesPauseAsWrongPasswordsDo) {
  for (const SignInPage& page : operatorSignInPages()) {
    SCOPED_TRACE(page.path);
    PageSite site;
    addOperators(site);
    for (const char* name : {"0000000001", "0000000099"}) {
      SCOPED_TRACE(name);
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(site.post(page.path, signInForm(name, "wrong")).body, page.wrong);
      // The sixth attempt follows with the clock unmoved. If just one of the two names were paused
      // here, the answer would reveal which of them exists.
      EXPECT_EQ(site.post(page.path, signInForm(name, "wrong")).body, page.paused);
    }
  }
}

TEST(SignInDelay, CountsOnlyWrongPasswordsWithinFifteenMinutes) {
  for (const SignInPage& page : operatorSignInPages()) {
    SCOPED_TRACE(page.path);
    PageSite site;
    addOperators(site);
    // Unknown numbers and empty fields are no wrong passwords.
    for (int i = 0; i < 6; ++i) {
      // Six rounds are one more than the limit of five. If the tries for another number or the
      // empty fields counted against 0000000001, the four wrong passwords below would already be
      // paused.
      site.post(page.path, signInForm("0000000099", "x"));
      site.post(page.path, signInForm("0000000001", ""));
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(site.post(page.path, signInForm("0000000001", "wrong")).body, page.wrong);
    }
    // The clock moves by exactly the length of the window. If the first four still counted then,
    // the first new failure would be the fifth and the second would get the pause instead of the
    // plain refusal.
    site.advanceClock(15 * 60 * 1000);
    // Those four are 15 minutes old now: each answer below that is no pause shows that no five
    // lay within the window before it.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(site.post(page.path, signInForm("0000000001", "wrong")).body, page.wrong);
    }
    // Five within the window now: paused; after it, each further wrong one pauses again while
    // the last five lie within 15 minutes.
    EXPECT_EQ(site.post(page.path, signInForm("0000000001", "secret")).body, page.paused);
    // Ends the pause. The next wrong password is checked again, but together with the last four of
    // the round before it makes five within 15 minutes, so the attempt after it is paused at once
    // and does not get five new tries.
    site.advanceClock(60000);
    EXPECT_EQ(site.post(page.path, signInForm("0000000001", "wrong")).body, page.wrong);
    EXPECT_EQ(site.post(page.path, signInForm("0000000001", "secret")).body, page.paused);
  }
}

// Sign-ins that arrive together are counted as they start: of 40 wrong passwords released at
// once no more than five are checked, and the right password after them is not checked either.
TEST(SignInDelay, HoldsForSignInsThatArriveTogether) {
  for (const SignInPage& page : operatorSignInPages()) {
    SCOPED_TRACE(page.path);
    PageSite site;
    addOperators(site);
    // Forty identical forms, sent without waiting for answers. Counting a failure only after its
    // password was checked would let more than five through.
    const std::vector<std::string> forms(40, signInForm("0000000001", "wrong"));
    int wrong = 0;
    int paused = 0;
    for (const std::string& body : site.postAtOnce(page.path, forms, site.session(std::nullopt))) {
      // Each comparison adds 0 or 1. The totals 5 and 35 make up the 40 requests, so no request
      // got a third kind of answer.
      wrong += body == page.wrong;
      paused += body == page.paused;
    }
    EXPECT_EQ(wrong, 5);
    EXPECT_EQ(paused, 35);
    EXPECT_EQ(site.post(page.path, signInForm("0000000001", "secret")).body, page.paused);
  }
}

// The administrator's password is slowed down as an operator's is, on either sign-in.
TEST(SignInDelay, PausesTheAdministratorToo) {
  struct AdminPage {
    const char* path;
    std::string wrong, paused;
  };
  const AdminPage adminPages[] = {
      {"/signin.vexa", kRefused,
       alertPage("尝试次数过多", "尝试次数过多，请稍后再试", "login.vexa")},
      {"/checkloginadmin.vexa", errorReply("用户名或密码错误！"),
       errorReply("尝试次数过多，请稍后再试")},
  };
  // A password kept as it is, so that the right one signs in to the administration at once.
  const std::string right = "long-enough-1";
  // The starter password would lead to the form for changing it; with this setting the session
  // gets the role "administrator" that the end of the loop checks.
  PageSiteOptions options;
  options.adminPasswordSetting = right;
  for (const AdminPage& page : adminPages) {
    SCOPED_TRACE(page.path);
    // A new site per page: the five guesses are made on one page, and the inner loop then tries
    // both, which shows that the pages share one count for the administrator.
    PageSite site(options);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(outcome(site.post(page.path, signInForm("admin", "guess"))), page.wrong);
      site.advanceClock(1000);
    }
    // Paused: the right password is not checked, on both pages.
    for (const AdminPage& other : adminPages) {
      Answer answer = site.post(other.path, signInForm("admin", right));
      EXPECT_EQ(answer.body, other.paused);
      // "role" is checked because it is what gives the administrator's rights; it must stay empty
      // although the password was right.
      EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "role"), "");
    }
    // Operators are not slowed down by it.
    addOperators(site);
    EXPECT_EQ(outcome(site.post("/signin.vexa", signInForm("0000000001", "secret"))),
              "-> http://test/operate.vexa");
    // The guesses fell at 0 to 4000 ms and the clock stands at 5000, so this reaches 64000 ms,
    // exactly one minute after the fifth guess.
    site.advanceClock(59000);  // the pause began 1 s ago
    Answer answer = site.post(page.path, signInForm("admin", right));
    EXPECT_NE(answer.body, page.paused);
    EXPECT_EQ(site.sessionValue(sessionIdOf(answer), "role"), "administrator");
  }
  // Forty guesses at once: at most five are checked.
  PageSite site;
  // This last part runs on a site of its own with default options; guesses are wrong under either
  // password.
  const std::vector<std::string> forms(40, signInForm("admin", "guess"));
  int wrong = 0;
  for (const std::string& body :
       site.postAtOnce("/checkloginadmin.vexa", forms, site.session(std::nullopt))) {
    wrong += body == errorReply("用户名或密码错误！");
  }
  EXPECT_EQ(wrong, 5);
}

TEST(SignIn, ABrokenDatabaseGivesTheFailingPageReply) {
  struct Case {
    const char* path;
  };
  const Case cases[] = {{"/signin.vexa"}, {"/checkloginoperate.vexa"}};
  PageSiteOptions options;
  // Without tables the lookup of the operator fails, while sessions still work, since they are set
  // up and read here as in other tests.
  options.createTables = false;
  PageSite site(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string id = site.session(std::nullopt);
    Answer answer =
        site.post(c.path, formBody({{"username", "0000000001"}, {"password", "secret"}}), id);
    // The failure is not visible in the status: the reply is 200 with an empty body. The session
    // must keep its id and stay signed out, so a failed lookup never counts as a sign-in.
    EXPECT_EQ(answer.statusLine, kOk);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(sessionIdOf(answer), id);
    EXPECT_EQ(site.sessionValue(id, "admin"), "");
  }
}

TEST(Index, SendsEachSessionToItsPage) {
  struct Case {
    std::optional<std::string> admin;
    const char* target;
  };
  // A missing "admin" value and an empty one both mean that nobody is signed in. For other values
  // the row in Operators decides, which is why 0000000099 is sent to sign in although its session
  // looks complete.
  const Case cases[] = {
      {std::nullopt, "http://test/login.vexa"},
      {"", "http://test/login.vexa"},
      {"0000000001", "http://test/operate.vexa"},
      // An operator whose staff number reads "Admin" is an operator all the same.
      {"Admin", "http://test/operate.vexa"},
      // No operator has this number (any more).
      {"0000000099", "http://test/login.vexa"},
  };
  PageSite site;
  addOperators(site);
  // Added on top of the usual operators so that the session value "Admin" finds a row; without it
  // that case would be sent to login.vexa.
  site.db()->exec(store::sql::kAddOperator,
                  {std::string("Admin"), std::string("Admin"), std::string()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.admin.value_or("(none)"));
    Answer answer = site.get("/index.vexa", site.session(c.admin));
    EXPECT_EQ(answer.statusLine, kFound);
    EXPECT_EQ(answer.header("Location"), c.target);
    EXPECT_EQ(answer.body, "");
  }
  // The session values alone read "Admin" here as well; adminSession() also carries the role, and
  // that leads to the administrator's page.
  EXPECT_EQ(outcome(site.get("/index.vexa", site.adminSession())),
            "-> http://test/adminusers.vexa");
  EXPECT_EQ(outcome(site.get("/index.vexa")), "-> http://test/login.vexa");
}

TEST(Logout, SignsOutAndLeadsBackToLogin) {
  PageSite site;
  for (auto admin : {std::optional<std::string>("0000000001"), std::optional<std::string>("Admin"),
                     std::optional<std::string>()}) {
    SCOPED_TRACE(admin.value_or("(none)"));
    const std::string id = site.session(admin, "张三");
    // Only a post signs out: a link on another site cannot.
    Answer get = site.get("/logout.vexa", id);
    EXPECT_EQ(get.statusLine, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(get.header("Allow"), "POST");
    // The refused GET must have left the session untouched, so the post that follows still has
    // something to sign out.
    EXPECT_EQ(site.sessionValue(id, "admin"), admin.value_or(""));
    EXPECT_EQ(outcome(site.post("/logout.vexa", "", id)), "-> http://test/login.vexa");
    // Signing out empties the session but keeps it under the same id. The browser can go on using
    // its cookie, and the pages asked below treat it as nobody's.
    EXPECT_TRUE(site.sessions().contains(id));
    EXPECT_EQ(site.sessionValue(id, "admin"), "");
    EXPECT_EQ(site.sessionValue(id, "operator"), "");
    EXPECT_EQ(outcome(site.get("/index.vexa", id)), "-> http://test/login.vexa");
    EXPECT_EQ(site.get("/keepsession.vexa", id).body, "timeout");
    EXPECT_EQ(site.get("/getnamebycid.vexa?cid=0000000001", id).body, kTimeout);
  }
  // Signing out without a session is no error and has the same answer.
  EXPECT_EQ(outcome(site.post("/logout.vexa", "")), "-> http://test/login.vexa");
}

TEST(Logout, OfAnUnknownSessionStoresNothing) {
  PageSite site;
  std::vector<std::string> ids;
  // Ids in the server's own form that were never stored as sessions.
  for (int i = 0; i < 150; ++i) ids.push_back(HttpServer::newSessionId());
  std::string big;
  // Builds 61440 characters of varied hexadecimal digits. With one more digit in front, the five
  // long ids differ from each other.
  for (int i = 0; i < 60 * 1024; ++i) big += "0123456789abcdef"[(i * 7 + i / 13) % 16];
  for (int i = 0; i < 5; ++i) ids.push_back(std::to_string(i) + big);
  for (const std::string& id : ids) {
    EXPECT_EQ(outcome(site.post("/logout.vexa", "", id)), "-> http://test/login.vexa");
  }
  int stored = 0;
  // Counts the ids that became sessions. A logout that created a session for whatever id it was
  // sent would let a caller fill the store, with long ids as keys besides.
  for (const std::string& id : ids) stored += site.sessions().contains(id);
  EXPECT_EQ(stored, 0);
}

TEST(KeepSession, AnswersTimeoutOnlyWithoutASignedInSession) {
  PageSite site;
  addOperators(site);
  Answer nobody = site.get("/keepsession.vexa");
  EXPECT_EQ(nobody.statusLine, kOk);
  EXPECT_EQ(nobody.header("Content-Type"), kHtml);
  EXPECT_EQ(nobody.body, "timeout");

  const std::string id = site.session("0000000001", "张三");
  Answer signedIn = site.get("/keepsession.vexa", id);
  EXPECT_EQ(signedIn.statusLine, kOk);
  EXPECT_EQ(signedIn.body, "");

  // Each call restarts the 20 minutes.
  site.advanceClock(1199999);
  EXPECT_EQ(site.get("/keepsession.vexa", id).body, "");
  site.advanceClock(1199999);
  EXPECT_EQ(site.get("/keepsession.vexa", id).body, "");
  // Exactly 20 minutes without a request is already too long; the limit itself belongs to the
  // expired side.
  site.advanceClock(1200000);
  EXPECT_EQ(site.get("/keepsession.vexa", id).body, "timeout");
}

// Test pages that run the guard of one page of each kind and say what passed, on the site that
// `site` comes to hold once the test's PageSite is made (its home is the test's).
std::vector<std::pair<std::string, HttpServer::Registry::Page>> guardPages(
    std::shared_ptr<pages::Site> site) {
  using HttpServer::PageEnv;
  // Makes a handler that applies the rule of the page named by `guarded`. It holds the shared
  // pointer, so the site outlives the registration and its home is read at request time. The name
  // is kept as a bare pointer, so it must be a string literal or live as long.
  auto page = [site](const char* guarded) -> HttpServer::Registry::Page {
    return [site, guarded](PageEnv& env) {
      // When the guard turns a request away it has written the redirect or the JSON itself and
      // returns nothing, so the handler must not print after it.
      if (auto actor = pages::guard(env, *site, guarded)) {
        env.print("passed " + actor->number + " " + actor->name);
      }
    };
  };
  return {
      {"/g-operatorpage.vexa", page("operate.vexa")},
      {"/g-signedinpage.vexa", page("operationlog.vexa")},
      {"/g-adminpage.vexa", page("adminusers.vexa")},
      {"/g-operatorservice.vexa", page("operateborrow.vexa")},
      {"/g-signedinservice.vexa", page("getnamebycid.vexa")},
      {"/g-adminservice.vexa", page("adminusersaction.vexa")},
  };
}

TEST(Guards, PassOrTurnAwayEachKindOfSession) {
  const std::string login = "-> http://test/login.vexa";
  const std::string admin = "-> http://test/adminusers.vexa";
  const std::string timeout = kTimeout;
  // The administrator who must change the password first reaches only the change form.
  const std::string change = "-> http://test/adminpassword.vexa";
  const std::string changeFirst = errorReply("请先修改管理员密码");
  struct Case {
    const char* guard;
    std::string nobody, administrator, operatorFull, operatorWithoutName, pendingAdministrator;
  };
  // The lending services themselves refuse a session without the operator's name.
  const std::string op = "passed 0000000001 张三";
  // Ends in a space because the handler prints the number, a space and then an empty name. The
  // operator's row does have a name, so this shows that the guard takes it from the session and
  // does not look it up.
  const std::string opWithoutName = "passed 0000000001 ";
  const std::string administrator = "passed Admin 管理员";
  // Pages answer a refused session with a redirect, services with JSON. An administrator on an
  // operators' page is sent to adminusers.vexa, not to sign in again, while an operator on the
  // administrator's page is sent to login.vexa.
  const Case cases[] = {
      {"operatorpage", login, admin, op, opWithoutName, change},
      {"signedinpage", login, administrator, op, opWithoutName, change},
      {"adminpage", login, administrator, login, login, change},
      {"operatorservice", timeout, timeout, op, opWithoutName, changeFirst},
      {"signedinservice", timeout, administrator, op, opWithoutName, changeFirst},
      {"adminservice", timeout, administrator, timeout, timeout, changeFirst},
  };
  // The order matters: the pages must be in the options before PageSite is made, but the home is
  // known only afterwards. So the site is created empty, shared with the handlers, and given its
  // home before the first request.
  auto guarded = std::make_shared<pages::Site>();
  PageSiteOptions options;
  options.extraPages = guardPages(guarded);
  PageSite site(options);
  guarded->home = site.home();
  addOperators(site);
  const std::string nobody = site.session(std::nullopt);
  const std::string administratorId = site.adminSession();
  const std::string operatorFull = site.session("0000000001", "张三");
  const std::string operatorWithoutName = site.session("0000000001");
  // Kept from an operator signed in before on that browser: still nobody to lend as.
  const std::string pendingAdministrator = site.session("Admin", "张三");
  // This role marks an administrator who still has to change the password. Without it the session
  // would pass for an operator numbered "Admin".
  site.sessions().setSession(pendingAdministrator, "role", "administrator-password");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guard);
    const std::string path = std::string("/g-") + c.guard + ".vexa";
    EXPECT_EQ(outcome(site.get(path, nobody)), c.nobody);
    EXPECT_EQ(outcome(site.get(path, administratorId)), c.administrator);
    EXPECT_EQ(outcome(site.get(path, operatorFull)), c.operatorFull);
    EXPECT_EQ(outcome(site.get(path, operatorWithoutName)), c.operatorWithoutName);
    EXPECT_EQ(outcome(site.get(path, pendingAdministrator)), c.pendingAdministrator);
  }
  // A service guard's timeout is JSON with status 200.
  Answer refused = site.get("/g-operatorservice.vexa", nobody);
  EXPECT_EQ(refused.statusLine, kOk);
  EXPECT_EQ(refused.header("Content-Type"), kJson);
}

TEST(Guards, TurnAwayAnExpiredSession) {
  auto guarded = std::make_shared<pages::Site>();
  PageSiteOptions options;
  options.extraPages = guardPages(guarded);
  PageSite site(options);
  guarded->home = site.home();
  addOperators(site);
  const std::string id = site.session("0000000001", "张三");
  // The full 20 minutes at once, with no request between to restart them. The operator's row still
  // exists, so the refusal comes from the age of the session alone.
  site.advanceClock(1200000);
  EXPECT_EQ(outcome(site.get("/g-operatorpage.vexa", id)), "-> http://test/login.vexa");
  EXPECT_EQ(outcome(site.get("/g-operatorservice.vexa", id)), kTimeout);
}

// A deleted operator's session ends at its next request: pages send it to sign-in, services
// answer "timeout", and nothing is written in the operator's name.
TEST(Guards, EndTheSessionOfADeletedOperator) {
  PageSite site;
  addOperators(site);
  site.addBook("0012345678", "张三");
  // One form serves both lending and returning; the GET cases ignore it.
  const std::string lend = formBody({{"bookid", "0012345678"},
                                     {"bookname", "张三"},
                                     {"borrowerid", "0000000009"},
                                     {"borrowername", "钱九"},
                                     {"borrowreason", "r"}});
  struct Case {
    const char* method;
    const char* target;
    std::string answer;
  };
  const Case cases[] = {
      {"GET", "/operate.vexa", "-> http://test/login.vexa"},
      {"GET", "/viewbooks.vexa", "-> http://test/login.vexa"},
      {"GET", "/viewdetail.vexa?cid=0012345678", "-> http://test/login.vexa"},
      {"GET", "/operationlog.vexa", "-> http://test/login.vexa"},
      {"GET", "/getnamebycid.vexa?cid=0012345678", kTimeout},
      {"POST", "/operateborrow.vexa", kTimeout},
      {"POST", "/operatereturn.vexa", kTimeout},
      {"GET", "/keepsession.vexa", "timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A new session per case, because the one before it was emptied when its operator was deleted.
    // It is set up directly, so the operator's password plays no part.
    const std::string id = site.session("0000000001", "张三");
    const bool post = std::string(c.method) == "POST";
    // Signed in, the operator is served...
    EXPECT_NE(outcome(post ? site.post(c.target, lend, id) : site.get(c.target, id)), c.answer);
    // Takes back what the first, permitted request may have lent, and the next line empties its
    // log. Whatever the two checks below find must then come from the request made after the
    // deletion.
    if (post) site.db()->exec("UPDATE UsrList SET TimeBorrow = NULL");
    site.db()->exec("DELETE FROM OperationLog");
    // ...until the administrator deletes the account.
    site.db()->exec("DELETE FROM Operators WHERE CID = '0000000001'");
    EXPECT_EQ(outcome(post ? site.post(c.target, lend, id) : site.get(c.target, id)), c.answer);
    // The values are removed from the session itself, so adding the same number again later does
    // not bring the old session back to life.
    EXPECT_EQ(site.sessionValue(id, "admin"), "");
    EXPECT_EQ(site.sessionValue(id, "operator"), "");
    EXPECT_TRUE(site.db()->getTable("SELECT * FROM OperationLog").empty());
    EXPECT_TRUE(site.db()->getTable("SELECT * FROM UsrList WHERE TimeBorrow > ''").empty());
    // Puts the operator back for the next case, which begins with a request that has to be served.
    site.db()->exec(store::sql::kAddOperator,
                    {std::string("0000000001"), std::string("张三"), std::string()});
  }
  // The administrator has no row in Operators and stays signed in.
  const std::string admin = site.adminSession();
  // The check for a row in Operators must leave out the administrator: applied to this session it
  // would end it at once.
  EXPECT_EQ(site.get("/getnamebycid.vexa?cid=0012345678", admin).statusLine, kOk);
  EXPECT_EQ(site.get("/keepsession.vexa", admin).body, "");
  EXPECT_EQ(site.sessionValue(admin, "admin"), "Admin");
}

}  // namespace
