// The call lock check's own fixture: entry points that take the lock first
// and ones that do not, as a mistake would leave them. Not compiled.
extern "C" {

TAGWELL_API jint Java_fixture_Locked(JNIEnv *, jobject) {
    tagwell::CallLock lock;
    return closeport();
}

TAGWELL_API jint Java_fixture_LockedWithArrays(JNIEnv *env, jobject, jbyteArray data, jint size) {
    tagwell::CallLock guard;
    PinnedBytes array(env, data);
    return size;
}

// The lock after another statement: the array was pinned outside it.
TAGWELL_API jint Java_fixture_LockedTooLate(JNIEnv *env, jobject, jbyteArray data) {
    PinnedBytes array(env, data);
    tagwell::CallLock lock;
    return 0;
}

TAGWELL_API jint Java_fixture_Unlocked(JNIEnv *, jobject) { return closeport(); }

TAGWELL_API jint Java_fixture_LockCommentedOut(JNIEnv *, jobject) {
    // tagwell::CallLock lock;
    return Cleantemp();
}

} // extern "C"
