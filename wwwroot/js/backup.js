/*
 * backup.js: the button 立即备份 of the record-book list, on jQuery 1.7.2, SweetAlert 1.1.3 and
 * common.js. It asks backupnow.vexa for a copy of the database now and shows where it went (or
 * why it failed); the line beside it then tells the new copy's time.
 */
(function ($) {
  'use strict';

  $(function () {
    var $button = $('#btn_backup');
    $button.click(function () {
      $button.attr('disabled', 'disabled');
      recordbook.postJson('backupnow.vexa', {}, {
        success: function (reply) {
          $('#backup_line').text(reply.backup).removeClass('text-red');
          recordbook.openDialog({ title: '备份完成', text: reply.alert, type: 'success' });
        },
        always: function () {
          $button.removeAttr('disabled');
        }
      });
    });
  });
})(jQuery);
