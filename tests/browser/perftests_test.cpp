// The performance test functions in the program's own pages.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "browser/perftests.h"
#include "browser_env.h"

namespace {

// Calls an expression and gives "value:<JSON>" or "error:<message>".
QString Call(const char* expression)
{
    // Puts the expression inside JSON.stringify in a function with try/catch, so a thrown
    // exception comes back as text; e.g. "RunPerfTest()" gives "error:Invalid function parameters"
    // and "PerfTestReturnValue(1)" gives "value:null".
    return QStringLiteral("(function(){try{return 'value:'+JSON.stringify(%1);}"
                          "catch(e){return 'error:'+(e&&e.message);}})()")
        .arg(QString::fromLatin1(expression));
}

}  // namespace

// The fixture gives Open and Eval for a real page.
class PerfTestBrowser : public BrowserTest {};

TEST_F(PerfTestBrowser, listsTheTableOnAPseudoHostPage)
{
    // A page on the pseudo host, which the test expects to get GetPerfTests.
    ASSERT_TRUE(Open(QStringLiteral("http://tests/performance.html")));
    const QJsonArray tests =
        QJsonDocument::fromJson(Eval(QStringLiteral("JSON.stringify(GetPerfTests())")).toString().toUtf8()).array();
    // Names in the order the list gives them; index i here is compared with entry i.
    const char* expected[kPerfTestCount] = {
        "V8NullCreate",         "V8BoolCreate",         "V8IntCreate",
        "V8UIntCreate",         "V8DoubleCreate",       "V8DateCreate",
        "V8StringCreate",       "V8ArrayCreate",        "V8ArraySetValue",
        "V8ArrayGetValue",      "V8FunctionCreate",     "V8FunctionExecute",
        "V8FunctionExecuteWithContext", "V8ObjectCreate", "V8ObjectCreateWithAccessor",
        "V8ObjectSetValue",     "V8ObjectGetValue",     "V8ObjectSetValueWithAccessor",
        "V8ObjectGetValueWithAccessor", "V8ContextEnterExit", "V8ContextEval",
    };
    // The count is checked first, so the loop below indexes only entries that exist.
    ASSERT_EQ(tests.size(), kPerfTestCount);
    for (int i = 0; i < kPerfTestCount; ++i) {
        // Each entry is a pair of name and iteration count.
        EXPECT_EQ(tests[i].toArray().at(0).toString(), QString::fromLatin1(expected[i]));
        EXPECT_EQ(tests[i].toArray().at(1).toInt(), kPerfTestIterations);
    }
    // The page built its table from them.
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('results').rows.length")).toInt(), kPerfTestCount);
}

TEST_F(PerfTestBrowser, givesResultsAndExceptionsOnAClientPage)
{
    // A client page also gets the functions; here the results and the thrown messages are checked.
    ASSERT_TRUE(Open(QStringLiteral("client://tests/handler.html")));
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"RunPerfTest('NoSuchTest')", "error:Unknown test: NoSuchTest"},
        {"RunPerfTest()", "error:Invalid function parameters"},
        {"RunPerfTest(5)", "error:Invalid function parameters"},
        {"RunPerfTest('V8NullCreate','x')", "error:Invalid function parameters"},
        {"typeof RunPerfTest('V8NullCreate')", "value:\"number\""},
        {"Number.isInteger(RunPerfTest('V8ContextEval'))", "value:true"},
        {"PerfTestReturnValue()", "value:1"},
        {"typeof PerfTestReturnValue(0)", "value:\"undefined\""},
        {"PerfTestReturnValue(1)", "value:null"},
        {"PerfTestReturnValue(2)", "value:true"},
        {"PerfTestReturnValue(3)", "value:1"},
        {"PerfTestReturnValue(4)", "value:1"},
        {"PerfTestReturnValue(5)", "value:1.234"},
        {"PerfTestReturnValue(6) instanceof Date", "value:true"},
        {"PerfTestReturnValue(7)", "value:\"Hello, world!\""},
        {"PerfTestReturnValue(8)", "value:{}"},
        {"PerfTestReturnValue(9).length", "value:8"},
        {"PerfTestReturnValue(10)", "error:Not implemented"},
        {"PerfTestReturnValue(11)", "error:Not supported"},
        {"PerfTestReturnValue(-1)", "error:Not supported"},
    };
    // Each expression runs through Call, so an exception is compared as text and does not end the
    // test.
    for (const Case& c : cases)
        EXPECT_EQ(Eval(Call(c.expression)).toString(), QString::fromLatin1(c.result)) << c.expression;
}

TEST_F(PerfTestBrowser, outsidePagesDoNotGetThem)
{
    // A plain outside page: none of the three functions exists, so each typeof is "undefined".
    ASSERT_TRUE(Open(QStringLiteral("about:blank")));
    EXPECT_EQ(Eval(QStringLiteral("typeof GetPerfTests + typeof RunPerfTest + typeof PerfTestReturnValue")).toString(),
              QStringLiteral("undefinedundefinedundefined"));
}
