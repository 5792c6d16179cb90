// The JNI boundary of both Java classes: a pinned byte array and a borrowed
// string that release themselves on every path out of a method.
#pragma once

#include <jni.h>

namespace tagwell {

// Pins a Java byte array (GetByteArrayElements) and releases it in mode 0,
// copying back what the method wrote, when the guard goes out of scope. A
// null array, or one that could not be pinned, gives length() 0 and ok() false.
// The elements are read-only through data(); a method writes into the array
// through copy_in() only, which refuses anything that would not fit.
class PinnedBytes {
public:
    PinnedBytes(JNIEnv *env, jbyteArray array) : env_(env), array_(array) {
        if (array_ == nullptr) return;
        length_ = env_->GetArrayLength(array_);
        elements_ = env_->GetByteArrayElements(array_, nullptr);
        if (elements_ == nullptr) length_ = 0;
    }
    ~PinnedBytes() { release(); }
    PinnedBytes(const PinnedBytes &) = delete;
    PinnedBytes &operator=(const PinnedBytes &) = delete;

    // Releases the array now (mode 0), for a method that must release several
    // in a given order; afterwards the guard holds nothing.
    void release() {
        if (elements_ != nullptr) env_->ReleaseByteArrayElements(array_, elements_, 0);
        elements_ = nullptr;
        length_ = 0;
    }

    bool ok() const { return elements_ != nullptr; }
    jsize length() const { return length_; }
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(elements_); }

    // Copies count bytes from from into the array at index at. Refuses,
    // writing nothing, when not pinned, when at or count is negative, when
    // at + count passes the end, or when from is null with a count above 0.
    bool copy_in(jsize at, const unsigned char *from, jsize count) {
        unsigned char *into = span(at, count);
        if (into == nullptr || (count > 0 && from == nullptr)) return false;
        for (jsize i = 0; i < count; ++i) into[i] = from[i];
        return true;
    }

    // Writable elements at..at + count - 1, for a read that fills them in
    // place; nullptr when not pinned or the range is not inside the array.
    unsigned char *span(jsize at, jsize count) {
        if (elements_ == nullptr || at < 0 || count < 0 || at > length_ || count > length_ - at) return nullptr;
        return reinterpret_cast<unsigned char *>(elements_) + at;
    }

private:
    JNIEnv *env_;
    jbyteArray array_;
    jsize length_ = 0;
    jbyte *elements_ = nullptr;
};

// The modified-UTF-8 characters of a Java string, released on scope exit.
// A null string gives chars() nullptr.
class JavaChars {
public:
    JavaChars(JNIEnv *env, jstring text) : env_(env), text_(text) {
        if (text_ != nullptr) chars_ = env_->GetStringUTFChars(text_, nullptr);
    }
    ~JavaChars() {
        if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
    }
    JavaChars(const JavaChars &) = delete;
    JavaChars &operator=(const JavaChars &) = delete;

    const char *chars() const { return chars_; }

private:
    JNIEnv *env_;
    jstring text_;
    const char *chars_ = nullptr;
};

// The part of a Java array that a read at offset for size bytes may fill:
// nothing (0) for an offset outside the array or a size that is not positive.
inline jint readable_count(jsize array_length, jint offset, jint size) {
    if (offset < 0 || offset >= array_length || size <= 0) return 0;
    jint room = array_length - offset;
    return size < room ? size : room;
}

} // namespace tagwell
