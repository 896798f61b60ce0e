// What a user would script with MuPDF to redact a PDF: open it; on every page
// read the text, find the items with the product's e-mail and phone
// expressions, look each one up on the page, cover it with a redaction
// annotation and apply the page's redactions; save with garbage collection.
// The peer of the product's --pdf-copy run in bench/compare_pdf_peer.sh.
// Usage: mutool run pdf_redact_peer.js IN.pdf OUT.pdf
// (MuPDF's script engine has no look-behind: a digit before a phone number is
// excluded by hand.)
var EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g;
var PHONE = /(\d)?((?:\+\d{1,3}[\s-]?)?(?:\(?\d{2,4}\)?[\s.-]?)?\d{3,4}[\s.-]?\d{4})(?!\d)/g;

function pageText(page) {
  var text = "";
  page.toStructuredText().walk({
    onChar: function (c) { text += c; },
    endLine: function () { text += "\n"; }
  });
  return text;
}

function items(text) {
  var found = [], m;
  EMAIL.lastIndex = 0;
  while ((m = EMAIL.exec(text)) !== null) found.push(m[0]);
  PHONE.lastIndex = 0;
  while ((m = PHONE.exec(text)) !== null) if (!m[1]) found.push(m[2]);
  return found;
}

var doc = new PDFDocument(scriptArgs[0]);
var redacted = 0;
for (var p = 0; p < doc.countPages(); ++p) {
  var page = doc.loadPage(p);
  var found = items(pageText(page));
  if (found.length === 0) continue;
  for (var i = 0; i < found.length; ++i) {
    var hits = page.search(found[i]);
    for (var h = 0; h < hits.length; ++h) {
      var annot = page.createAnnotation("Redact");
      annot.setQuadPoints(hits[h]);
      ++redacted;
    }
  }
  page.applyRedactions();
}
doc.save(scriptArgs[1], "garbage=compact");
print(redacted);
