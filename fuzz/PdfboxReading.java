// How PDFBox 2 reads each file named: one line per file, in the order given, for the peer oracle
// (peer_oracle.py compiles this once per run against Debian's pdfbox2, fontbox2 and commons-logging jars):
//
//   "  pdfbox:  pages=<count> text=<first four bytes of the text's MD5, hex> <the text's first 60 characters>"
//   "  pdfbox:  unreadable (<exception's simple name>)"
//
// then a tab and "warned=<count> <the first record>": what PDFBox logged while it read the file, less its fonts'
// notes (a standard font drawn with a fallback is no trouble of the file's). The count holds every warning or
// error, and the parser's debug records of what it mended (an offset fixed, a brute-force search, an offset set
// for a missing row) that it logs at no higher level; the oracle takes a file with a count of 0 as read quietly.
//
// The text's white space is folded to single spaces, so that the line stays one line. The oracle counts the lines
// against the files: a file on which the JVM itself dies gets no line and is read again alone.
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogManager;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.text.PDFTextStripper;

public final class PdfboxReading {
    private static final int SHOWN = 60;
    private static final int RECORD_SHOWN = 160;
    // Held here so that the level set on it lasts: java.util.logging keeps its loggers by weak references.
    private static final Logger PARSER = Logger.getLogger("org.apache.pdfbox.pdfparser");

    private PdfboxReading() {}

    /** Counts the records that say something of the file read (commons-logging reaches java.util.logging). */
    private static final class Records extends Handler {
        int count;
        String first;

        @Override
        public void publish(LogRecord record) {
            String name = record.getLoggerName() == null ? "" : record.getLoggerName();
            if (name.startsWith("org.apache.pdfbox.pdmodel.font") || name.startsWith("org.apache.fontbox")) {
                return;
            }
            boolean warning = record.getLevel().intValue() >= Level.WARNING.intValue();
            // The object stream parser notes every object it parsed at debug level: no repair.
            boolean mended = name.startsWith("org.apache.pdfbox.pdfparser") && !name.endsWith("PDFObjectStreamParser");
            if (!warning && !mended) {
                return;
            }
            count++;
            if (first == null) {
                String message = String.valueOf(record.getMessage()).replaceAll("\\s+", " ").trim();
                first = name.substring(name.lastIndexOf('.') + 1) + ": " + message;
                if (first.length() > RECORD_SHOWN) {
                    first = first.substring(0, RECORD_SHOWN);
                }
            }
        }

        @Override
        public void flush() {}

        @Override
        public void close() {}
    }

    public static void main(String[] files) throws Exception {
        LogManager.getLogManager().reset();
        Records records = new Records();
        Logger.getLogger("").addHandler(records);
        Logger.getLogger("").setLevel(Level.WARNING);
        PARSER.setLevel(Level.FINE);
        MessageDigest md5 = MessageDigest.getInstance("MD5");
        for (String name : files) {
            String line;
            records.count = 0;
            records.first = null;
            try (PDDocument document = PDDocument.load(new File(name))) {
                String text = new PDFTextStripper().getText(document);
                byte[] digest = md5.digest(text.getBytes(StandardCharsets.UTF_8));
                String folded = text.replaceAll("\\s+", " ").trim();
                if (folded.length() > SHOWN) {
                    folded = folded.substring(0, SHOWN);
                }
                line = String.format("pages=%d text=%02x%02x%02x%02x %s", document.getNumberOfPages(), digest[0],
                                     digest[1], digest[2], digest[3], folded);
            } catch (Exception | StackOverflowError e) {
                // A deep nesting of objects overflows PDFBox's recursion: the file is unreadable to it, and the
                // files after it are still read by this JVM.
                line = "unreadable (" + e.getClass().getSimpleName() + ")";
            }
            System.out.println("  pdfbox:  " + line + "\twarned=" + records.count
                               + (records.first == null ? "" : " " + records.first));
        }
        System.out.flush();
    }
}
