package android.view;

/** A stand-in for the framework's View. */
public class View {
    public View(android.content.Context context) {}
}
