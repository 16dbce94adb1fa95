// Draws the Code 128 barcode of each label of labels.vexa from its staff number (JsBarcode), with
// a quiet zone of ten modules on either side, stretched to the label's width. A number that
// Code 128 cannot carry leaves its label without a barcode, marked, and the rest are drawn.
(function () {
  'use strict';
  var svgs = document.querySelectorAll('svg.barcode');
  var failed = 0;
  function draw(svg) {
    var drawn = false;
    try {
      JsBarcode(svg, svg.getAttribute('data-cid'), {
        format: 'CODE128', width: 1, height: 40, margin: 0, marginLeft: 10, marginRight: 10,
        displayValue: false, background: '#fff', lineColor: '#000',
        valid: function (ok) { drawn = ok; }
      });
    } catch (e) {
      drawn = false;
    }
    if (drawn) {
      svg.setAttribute('preserveAspectRatio', 'none');
    } else {
      failed += 1;
      svg.parentNode.className += ' label-nobarcode';
    }
  }
  for (var i = 0; i < svgs.length; i += 1) draw(svgs[i]);
  var status = document.getElementById('labels-status');
  if (status && failed > 0) status.textContent = failed + ' 个员工号无法编为条码，这些标签只印文字。';
  document.documentElement.className += ' labels-drawn';
})();
