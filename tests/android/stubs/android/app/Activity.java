package android.app;

/** The few members of the framework's Activity that the sample uses, so that it compiles off Android. */
public class Activity extends android.content.Context {
    protected void onCreate(android.os.Bundle saved) {}

    protected void onResume() {}

    protected void onPause() {}

    protected void onDestroy() {}

    public void setContentView(android.view.View view) {}

    public final void runOnUiThread(Runnable action) {}
}
