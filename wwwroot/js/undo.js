/*
 * undo.js: the 撤销 button of a book's history page, on jQuery 1.7.2, SweetAlert 1.1.3 and
 * common.js. One dialog names the event and asks for the reason; its confirmation posts the
 * event's number, the book's state as the page showed it and the reason to undoevent.vexa, and
 * the page is read again once the undo is recorded.
 */
(function ($) {
  'use strict';

  var kMaxReasonCharacters = 100;

  // Characters, not UTF-16 units, as the server counts them.
  function characterCount(text) {
    return text.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g, '_').length;
  }

  function askAndUndo($button) {
    var id = $button.attr('data-id');
    recordbook.openDialog({
      title: '撤销这条记录？',
      text: $button.attr('data-event') + '，记录号 ' + id +
          '。撤销后记录簿回到这条记录之前的状态，原记录保留并标为已撤销。',
      type: 'input',
      inputPlaceholder: '撤销原因（必填，最多' + kMaxReasonCharacters + '字）',
      showCancelButton: true,
      closeOnConfirm: false,
      confirmButtonText: '撤销',
      cancelButtonText: '取消'
    }, function (reason) {
      if (reason === false) {
        return false;
      }
      reason = $.trim(reason);
      if (reason === '') {
        swal.showInputError('请填写撤销原因');
        return false;
      }
      if (characterCount(reason) > kMaxReasonCharacters) {
        swal.showInputError('撤销原因不能超过' + kMaxReasonCharacters + '个字符');
        return false;
      }
      recordbook.postJson('undoevent.vexa',
          [{ name: 'id', value: id }, { name: 'state', value: $button.attr('data-state') },
            { name: 'reason', value: reason }], {
            success: function () {
              window.location.reload();
            },
            timeout: function () {
              window.location.href = 'login.vexa';
            }
          });
      return true;
    }, function () {
      // SweetAlert moves there only after 400 ms; a quick hand types the reason at once.
      $('.sweet-alert input').focus();
    });
  }

  $(function () {
    $('.undo-event').click(function () {
      askAndUndo($(this));
    });
  });
})(jQuery);
