/*
 * Checks the bridge through which engine code calls host classes by name. A class is registered
 * with static methods, each with its parameter kinds, and static fields; CallStatic matches the
 * arguments against those kinds before it runs the method, and wraps a failure in a HostError that
 * names the class and member. The tests follow values through such calls, compare the error texts,
 * and check the rules for registration. The last two cover HostValue, which carries one kind at a
 * time, and the identity of HostObject handles.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/host/host_bridge.h"

using engine::HostBridge;
using engine::HostClass;
using engine::HostError;
using engine::HostObject;
using engine::HostValue;
using engine::HostValueKind;
using testing::HasSubstr;

namespace {

using K = HostValueKind;
using Args = std::span<const HostValue>;

// A bridge with one class of the same shape as the plugin, plus a field and a method that fails.
struct Fixture {
    // Both members are initialised before this body runs, so the activity handle already exists
    // when it is stored in the static field. The order of registration here is also the order in
    // which the error messages below list the names.
    Fixture() {
        bridge.Register("com.example.open.OpenUrl")
            .AddStaticMethod("showToast", {K::String}, [](Args) { return HostValue(); })
            .AddStaticMethod("getDataPath", {}, [](Args) { return HostValue("/data"); })
            .AddStaticMethod("installMode", {K::String, K::String, K::Object},
                             [](Args) { return HostValue(); })
            .AddStaticMethod("setActivity", {K::Object}, [](Args) { return HostValue(); })
            .AddStaticMethod("explode", {},
                             [](Args) -> HostValue { throw std::runtime_error("disk on fire"); });
        bridge.Register("com.example.engine.Player").AddStaticField("currentActivity", activity);
    }
    HostBridge bridge;
    // Must stay below bridge, because members are initialised in declaration order and this one
    // calls bridge.
    HostObject activity = bridge.NewObject("Activity");
};

TEST(HostBridge, CallsAStaticMethodByNameWithItsArgumentsInOrderAndReturnsItsResult) {
    HostBridge bridge;
    HostObject obj = bridge.NewObject("Thing");
    std::vector<HostValue> seen;
    bridge.Register("a.B").AddStaticMethod("join", {K::String, K::Object, K::Bool, K::Int}, [&](Args a) {
        // The span only views the arguments, so they are copied out to be inspected after the call
        // has returned.
        seen.assign(a.begin(), a.end());
        return HostValue(a[0].AsString() + "/" + std::to_string(a[3].AsInt()));
    });

    // The braces build four values of kinds string, object, bool and int, in the declared order.
    // The method joins the first and the last, "x" and 7, into "x/7".
    HostValue result = bridge.CallStatic("a.B", "join", {"x", obj, true, 7});

    EXPECT_EQ(result, HostValue("x/7"));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].AsString(), "x");
    EXPECT_EQ(seen[1].AsObject(), obj);
    EXPECT_TRUE(seen[2].AsBool());
    EXPECT_EQ(seen[3].AsInt(), 7);
    // The class handle the system binds once reaches the same method.
    EXPECT_EQ(bridge.FindClass("a.B").CallStatic("join", {"y", obj, false, 1}), HostValue("y/1"));
}

TEST(HostBridge, StaticFieldsReadTheirCurrentValue) {
    Fixture f;
    EXPECT_EQ(f.bridge.GetStaticField("com.example.engine.Player", "currentActivity").AsObject(), f.activity);
    HostObject next = f.bridge.NewObject("Activity");
    // The value is replaced after the first read, so the second read would fail if the bridge
    // handed out a value captured at registration.
    f.bridge.FindClass("com.example.engine.Player").SetStaticField("currentActivity", next);
    EXPECT_EQ(f.bridge.GetStaticField("com.example.engine.Player", "currentActivity").AsObject(), next);
}

TEST(HostBridge, FailedCallsNameTheClassAndMemberAndSayHowToFixIt) {
    // className and member are what the error's accessors must return, and each entry of says must
    // occur somewhere in its text. The lookup case has an empty member because no member is
    // involved when only a class is sought.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> call;
        std::string className;
        std::string member;
        std::vector<std::string> says;
    };
    const std::string plugin = "com.example.open.OpenUrl";
    const std::string player = "com.example.engine.Player";
    // The cases go from the outside in: unknown class, unknown member, wrong number of arguments,
    // wrong kind of argument, and finally a method that runs and throws. The messages contain the
    // lists of registered names and parameter kinds, so a change to Fixture changes the expected
    // texts too.
    const std::vector<Case> cases = {
        {"missing class, method call",
         [](Fixture& f) { f.bridge.CallStatic("com.example.open.OpenUrll", "showToast", {"hi"}); },
         "com.example.open.OpenUrll",
         "showToast",
         {"host class com.example.open.OpenUrll is not registered", "static method showToast",
          "registered: com.example.open.OpenUrl, com.example.engine.Player", "HostBridge::Register"}},
        {"missing class, field read",
         [](Fixture& f) { f.bridge.GetStaticField("com.example.Nope", "currentActivity"); },
         "com.example.Nope",
         "currentActivity",
         {"com.example.Nope is not registered", "static field currentActivity", "HostBridge::Register"}},
        {"missing class, lookup",
         [](Fixture& f) { f.bridge.FindClass("x.Y"); },
         "x.Y",
         "",
         {"host class x.Y is not registered (registered: "}},
        {"missing method",
         [](Fixture& f) { f.bridge.CallStatic("com.example.open.OpenUrl", "showToastt", {"hi"}); },
         plugin,
         "showToastt",
         {"host class com.example.open.OpenUrl has no static method showToastt (registered: showToast, "
          "getDataPath, installMode, setActivity, explode)"}},
        {"missing field",
         [](Fixture& f) { f.bridge.GetStaticField("com.example.engine.Player", "activity"); },
         player,
         "activity",
         {"host class com.example.engine.Player has no static field activity (registered: currentActivity)"}},
        {"setting a field never added",
         [](Fixture& f) { f.bridge.FindClass("com.example.engine.Player").SetStaticField("x", 1); },
         player,
         "x",
         {"no static field x to set", "AddStaticField"}},
        {"too few arguments",
         [](Fixture& f) {
             // Two arguments for three parameters: the message gives both counts and both lists of
             // kinds.
             f.bridge.CallStatic("com.example.open.OpenUrl", "installMode", {"pkg", "path"});
         },
         plugin,
         "installMode",
         {"host method com.example.open.OpenUrl.installMode takes 3 arguments (string, string, object), "
          "called with 2 arguments (string, string)"}},
        {"too many arguments",
         [](Fixture& f) { f.bridge.CallStatic("com.example.open.OpenUrl", "getDataPath", {"extra"}); },
         plugin,
         "getDataPath",
         {"getDataPath takes no arguments, called with 1 argument (string)"}},
        {"wrong argument kind",
         [](Fixture& f) { f.bridge.CallStatic("com.example.open.OpenUrl", "showToast", {3}); },
         plugin,
         "showToast",
         {"showToast takes 1 argument (string), called with (int): argument 1 must be string, not int"}},
        {"none where an object belongs",
         [](Fixture& f) {
             // The count is right here, three for three, so the error concerns the kind. Arguments
             // are numbered from 1 in the message, which makes the last one argument 3.
             f.bridge.CallStatic("com.example.open.OpenUrl", "installMode", {"pkg", "path", HostValue()});
         },
         plugin,
         "installMode",
         {"argument 3 must be object, not none"}},
        {"error on the host side",
         [](Fixture& f) { f.bridge.CallStatic("com.example.open.OpenUrl", "explode"); },
         plugin,
         "explode",
         {"host method com.example.open.OpenUrl.explode failed: disk on fire"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bridge for each case, so nothing that one case does to it can change the names
        // listed in the next.
        Fixture f;
        try {
            c.call(f);
            // Reached only if the call returned normally. It records the failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "no HostError";
        } catch (const HostError& e) {
            EXPECT_EQ(e.ClassName(), c.className);
            EXPECT_EQ(e.Member(), c.member);
            for (const auto& s : c.says) {
                EXPECT_THAT(e.what(), HasSubstr(s));
            }
        }
    }
}

TEST(HostBridge, ArgumentsThatDoNotMatchNeverReachTheMethod) {
    HostBridge bridge;
    int runs = 0;
    // The counter shows whether the body ran. A bool for a string and a missing argument must both
    // be refused before that, leaving it at 0.
    bridge.Register("a.B").AddStaticMethod("take", {K::String}, [&](Args) {
        ++runs;
        return HostValue();
    });
    EXPECT_THROW(bridge.CallStatic("a.B", "take", {true}), HostError);
    EXPECT_THROW(bridge.CallStatic("a.B", "take"), HostError);
    EXPECT_EQ(runs, 0);
}

TEST(HostBridge, AHostSideErrorKeepsTheOriginalNestedAndAHostErrorPassesUnchanged) {
    Fixture f;
    try {
        f.bridge.CallStatic("com.example.open.OpenUrl", "explode");
        ADD_FAILURE() << "no HostError";
    } catch (const HostError& e) {
        try {
            // Does nothing when the error carries no nested exception, so reaching the next line
            // means that the original was lost.
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "nothing nested";
        } catch (const std::runtime_error& inner) {
            EXPECT_STREQ(inner.what(), "disk on fire");
        }
    }
    // Methods can still be added after registration, through the class that FindClass returns.
    f.bridge.FindClass("com.example.open.OpenUrl").AddStaticMethod("refuse", {}, [](Args) -> HostValue {
        throw HostError("refused by the host", "h.C", "m");
    });
    try {
        f.bridge.CallStatic("com.example.open.OpenUrl", "refuse");
        ADD_FAILURE() << "no HostError";
    } catch (const HostError& e) {
        // An error that is already a HostError is not wrapped again: it keeps its own text and the
        // class "h.C", not the name of the class that was called.
        EXPECT_STREQ(e.what(), "refused by the host");
        EXPECT_EQ(e.ClassName(), "h.C");
    }
}

TEST(HostBridge, NamesAreRegisteredOnce) {
    Fixture f;
    EXPECT_THROW(f.bridge.Register("com.example.open.OpenUrl"), std::logic_error);
    HostClass& plugin = f.bridge.FindClass("com.example.open.OpenUrl");
    // The parameter list differs from the existing showToast, yet the name is refused: methods are
    // not overloaded by their parameters.
    EXPECT_THROW(plugin.AddStaticMethod("showToast", {}, [](Args) { return HostValue(); }), std::logic_error);
    // getDataPath is a method, so methods and fields of a class share one set of names.
    EXPECT_THROW(plugin.AddStaticField("getDataPath", 1), std::logic_error);
    // A missing function is refused when it is added, not when it is first called.
    EXPECT_THROW(plugin.AddStaticMethod("empty", {}, nullptr), std::logic_error);
}

TEST(HostBridge, AMethodMayAddMembersToItsOwnClassWhileItRuns) {
    HostBridge bridge;
    HostClass& cls = bridge.Register("a.B");
    // The method changes its own class while it is executing. Adding 64 members makes it likely
    // that the class's storage has to grow, and the running function and its captured reference
    // must survive that to return its text.
    cls.AddStaticMethod("grow", {}, [&cls](Args) {
        for (int i = 0; i < 64; ++i) {
            cls.AddStaticField("f" + std::to_string(i), i);
        }
        return HostValue("still here");
    });
    EXPECT_EQ(bridge.CallStatic("a.B", "grow"), HostValue("still here"));
    EXPECT_EQ(bridge.GetStaticField("a.B", "f63").AsInt(), 63);
}

TEST(HostValue, HoldsExactlyTheKindItWasMadeFromAndRefusesToBeReadAsAnother) {
    HostBridge bridge;
    HostObject obj = bridge.NewObject("Thing");
    // A null pointer of text type has to become none; building a std::string from it would be
    // undefined behaviour.
    const char* nullText = nullptr;
    struct Case {
        const char* name;
        HostValue value;
        HostValueKind kind;
    };
    // A string literal converts to bool by a built-in conversion, which C++ prefers to a
    // user-defined one to std::string, so text could silently become true. The zero and the false
    // check that kind does not depend on the value: neither may turn into none.
    const std::vector<Case> cases = {
        {"default", HostValue(), K::None},
        {"literal text is a string, not a bool", HostValue("text"), K::String},
        {"null text is none", HostValue(nullText), K::None},
        {"std::string", HostValue(std::string("s")), K::String},
        {"string_view", HostValue(std::string_view("v")), K::String},
        {"bool", HostValue(false), K::Bool},
        {"int", HostValue(0), K::Int},
        {"object", HostValue(obj), K::Object},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.Kind(), c.kind);
        EXPECT_EQ(c.value.IsNone(), c.kind == K::None);
        // Assumed readable until AsString throws, so the comparison at the end covers both
        // directions: strings must be readable and the other kinds must be refused.
        bool readAsString = true;
        try {
            (void)c.value.AsString();
        } catch (const HostError& e) {
            readAsString = false;
            EXPECT_THAT(e.what(), HasSubstr("not string"));
        }
        EXPECT_EQ(readAsString, c.kind == K::String);
    }
    try {
        (void)HostValue(5).AsObject();
        ADD_FAILURE() << "no HostError";
    } catch (const HostError& e) {
        EXPECT_STREQ(e.what(), "host value is int, not object: check Kind() before reading it as one");
    }
}

TEST(HostValue, HandlesFromOneBridgeAreDistinctAndKeepTheirClass) {
    HostBridge bridge;
    HostObject a = bridge.NewObject("Activity");
    HostObject b = bridge.NewObject("Activity");
    // Both handles have the same class name, so equality must rest on the object itself. Wrapping
    // a handle in a HostValue and reading it back keeps that identity.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, HostValue(a).AsObject());
    EXPECT_EQ(a.ClassName(), "Activity");
    EXPECT_NE(HostValue(a), HostValue(b));
}

}  // namespace
