package tagwell.sample;

import android.app.Activity;
import android.os.Bundle;
import android.system.ErrnoException;
import android.system.Os;
import android.widget.TextView;

import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

import tagwell.uhf.ReaderFamily;
import tagwell.uhf.UhfException;
import tagwell.uhf.UhfReader;

/**
 * The reader's lifecycle in an Activity: opened in onResume, closed in onPause, and every call on one
 * background thread, never on the main thread (an open powers the module and waits half a second; a call
 * may wait for the module for up to a few seconds).
 */
public final class TagsActivity extends Activity {
    /** One thread for every call, so that a close queues behind the call in flight and an open behind it. */
    private final ExecutorService line = Executors.newSingleThreadExecutor();
    private final Map<String, Double> seen = new ConcurrentHashMap<>();
    private TextView text;
    /** Touched on the line thread only. */
    private UhfReader reader;

    @Override
    protected void onCreate(Bundle saved) {
        super.onCreate(saved);
        text = new TextView(this);
        setContentView(text);
    }

    @Override
    protected void onResume() {
        super.onResume();
        line.execute(() -> {
            try {
                // Read at each open: the library's fixed trace lines stay out of logcat.
                Os.setenv("TAGWELL_LOG", "faults", true);
                reader = new ReaderFamily();
                reader.open();
                show("libtagwell " + UhfReader.libraryVersion() + ", module firmware " + reader.firmwareVersion());
                // The listener runs on the session's own thread; close() stops the session.
                reader.startInventory(tag -> {
                    seen.put(tag.epcHex(), tag.rssiDbm());
                    show(seen.size() + " tags: " + seen);
                });
            } catch (UhfException failed) {
                show(failed.reason() + ": " + failed.getMessage());
                closeReader();
            } catch (ErrnoException | IllegalStateException failed) {
                show(failed.getMessage());
                closeReader();
            }
        });
    }

    @Override
    protected void onPause() {
        line.execute(this::closeReader);
        super.onPause();
    }

    @Override
    protected void onDestroy() {
        line.shutdown();
        super.onDestroy();
    }

    private void closeReader() {
        if (reader != null) {
            reader.close();
            reader = null;
        }
    }

    private void show(String message) {
        runOnUiThread(() -> text.setText(message));
    }
}
