// The order in which the Magic methods with several arrays measure, pin and
// release them, seen through a JNI environment that records each call. (The
// embedded JVM checks that every array is released; it does not show the order.)
#include <gtest/gtest.h>

#include <jni.h>

#include <string>
#include <vector>

#include <tagwell/link.h>
#include <tagwell/status.h>

extern "C" {
// These are declared by hand so that the test can call them without a JVM. C linkage carries no
// parameter types, so a signature that differs from the definition would still link and then pass
// wrong arguments.
jint Java_android_hardware_uhf_magic_reader_Kill(JNIEnv *, jobject, jbyteArray, jint, jbyteArray);
jint Java_android_hardware_uhf_magic_reader_Lock(JNIEnv *, jobject, jbyteArray, jint, jbyteArray, jint);
jint Java_android_hardware_uhf_magic_reader_ReadLable(JNIEnv *, jobject, jbyteArray, jint, jbyteArray, jbyte, jint,
                                                      jint);
jint Java_android_hardware_uhf_magic_reader_WriteLable(JNIEnv *, jobject, jbyteArray, jint, jbyteArray, jbyte, jint,
                                                       jint, jbyteArray);
}

namespace {

// Three arrays of 64 bytes, told apart by their names in the record.
struct Arrays {
    // The 64 must agree with what get_length reports, because the methods check their lengths
    // against that number.
    jbyte storage[3][64] = {};
    std::vector<std::string> calls;
};
// The JNI callbacks are plain functions with no context argument, so they find the running test's
// record through this pointer. It is set from SetUp to TearDown only.
Arrays *recording = nullptr;

int index_of(jarray array) { return static_cast<int>(reinterpret_cast<std::intptr_t>(array)); }
// The handles are the small numbers 1 to 3 dressed as pointers, so they may only be handed back to
// the callbacks and not dereferenced. Counting starts at 1 because 0 would be a null array.
jbyteArray array_named(int index) { return reinterpret_cast<jbyteArray>(static_cast<std::intptr_t>(index)); }
std::string name_of(jarray array) { return std::string(1, static_cast<char>('a' + index_of(array) - 1)); }

jsize JNICALL get_length(JNIEnv *, jarray array) {
    recording->calls.push_back("length " + name_of(array));
    return 64;
}
jbyte *JNICALL pin(JNIEnv *, jbyteArray array, jboolean *is_copy) {
    // A request for isCopy lengthens the entry, so the comparison with the expected list fails on
    // it.
    recording->calls.push_back("pin " + name_of(array) + (is_copy == nullptr ? "" : " asking for isCopy"));
    return recording->storage[index_of(array) - 1];
}
// The mode is recorded because it matters: in JNI, 0 copies the elements back and frees the
// buffer.
void JNICALL release(JNIEnv *, jbyteArray array, jbyte *, jint mode) {
    recording->calls.push_back("release " + name_of(array) + " mode " + std::to_string(mode));
}

class MagicArrayOrder : public ::testing::Test {
protected:
    // Only three slots of the function table are filled and the rest stay null, so a method that
    // used another JNI function would crash here instead of passing unnoticed.
    void SetUp() override {
        recording = &arrays;
        functions.GetArrayLength = get_length;
        functions.GetByteArrayElements = pin;
        functions.ReleaseByteArrayElements = release;
        env.functions = &functions;
        ASSERT_LT(g_port, 0) << "the line stays closed: nothing goes anywhere";
    }
    void TearDown() override { recording = nullptr; }

    Arrays arrays;
    JNINativeInterface_ functions{};
    JNIEnv env{};
};

// Each array is measured and pinned before the next one is touched, and the releases follow in the
// same order, not in reverse.
const std::vector<std::string> kTwoArrays = {"length a",         "pin a",           "length b", "pin b",
                                             "release a mode 0", "release b mode 0"};

TEST_F(MagicArrayOrder, TagCommandsPinInParameterOrderAndReleaseInTheSameOrder) {
    // Both a call that passes its checks (and then fails on the closed port)
    // and one refused by a check.
    for (jint epc_length : {12, 60}) {
        // An EPC length of 12 passes. 60 still fits the 64-byte array, so it is the 50-byte frame
        // limit that refuses it.
        SCOPED_TRACE(epc_length);
        // The record grows with each callback, so it is emptied before each call.
        arrays.calls.clear();
        EXPECT_EQ(Java_android_hardware_uhf_magic_reader_Kill(&env, nullptr, array_named(1), epc_length,
                                                              array_named(2)),
                  RESULT_FAIL);
        EXPECT_EQ(arrays.calls, kTwoArrays);
        arrays.calls.clear();
        EXPECT_EQ(Java_android_hardware_uhf_magic_reader_Lock(&env, nullptr, array_named(1), epc_length, array_named(2),
                                                              0),
                  RESULT_FAIL);
        EXPECT_EQ(arrays.calls, kTwoArrays);
        arrays.calls.clear();
        EXPECT_EQ(Java_android_hardware_uhf_magic_reader_ReadLable(&env, nullptr, array_named(1), epc_length,
                                                                   array_named(2), 1, 0, 2),
                  RESULT_FAIL);
        EXPECT_EQ(arrays.calls, kTwoArrays);
    }
}

// The data length of -1 is refused, yet the list is the same: all three arrays are pinned before
// the check decides, and the refusal still has to release each of them.
TEST_F(MagicArrayOrder, WriteLableReleasesItsThreeArraysInParameterOrder) {
    for (jint data_length : {4, -1}) {
        SCOPED_TRACE(data_length);
        arrays.calls.clear();
        EXPECT_EQ(Java_android_hardware_uhf_magic_reader_WriteLable(&env, nullptr, array_named(1), 12, array_named(2),
                                                                    3, 0, data_length, array_named(3)),
                  RESULT_FAIL);
        EXPECT_EQ(arrays.calls, (std::vector<std::string>{"length a", "pin a", "length b", "pin b", "length c", "pin c",
                                                          "release a mode 0", "release b mode 0", "release c mode 0"}));
    }
}

} // namespace
