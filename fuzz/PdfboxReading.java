// How PDFBox 2 reads each file named: one line per file, in the order given, for the peer oracle
// (peer_oracle.py compiles this once per run against Debian's pdfbox2, fontbox2 and commons-logging jars):
//
//   "  pdfbox:  pages=<count> text=<first four bytes of the text's MD5, hex> <the text's first 60 characters>"
//   "  pdfbox:  unreadable (<exception's simple name>)"
//
// The text's white space is folded to single spaces, so that the line stays one line. The oracle counts the lines
// against the files: a file on which the JVM itself dies gets no line and is read again alone.
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.text.PDFTextStripper;

public final class PdfboxReading {
    private static final int SHOWN = 60;

    private PdfboxReading() {}

    public static void main(String[] files) throws Exception {
        MessageDigest md5 = MessageDigest.getInstance("MD5");
        for (String name : files) {
            String line;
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
            System.out.println("  pdfbox:  " + line);
        }
        System.out.flush();
    }
}
