package android.widget;

/** The members of the framework's TextView that the sample uses. */
public class TextView extends android.view.View {
    public TextView(android.content.Context context) {
        super(context);
    }

    public void setText(CharSequence text) {}
}
