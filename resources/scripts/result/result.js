// Result page: builds the findings of one check inside div#kst-result when the page has loaded.
//
// The host writes before this script: bIsCachedPage (a saved page: marks can be changed),
// KstSHOWs (per item 1..24: 1 shown, 0 hidden), KstResult (the result document) and the function
// RefreshCapItems, which hands every capture section its capture list. The page talks to the host
// only through cefQuery texts beginning "KSAInfos:"; the answers are not used.
//
// Everything that comes from the checked page (cell texts, previews, table structures, capture
// descriptions) is put into the document as text, or rebuilt element by element from a short list
// of harmless elements and attributes; no page value is ever parsed into this document as markup.

// ---- Tables --------------------------------------------------------------------------------

var KstItemTitles = [
  '',
  '적절한 대체 텍스트 제공', '자막 제공', '색에 무관한 콘텐츠 인식', '명확한 지시사항 제공',
  '텍스트 콘텐츠의 명도 대비', '자동 재생 금지', '콘텐츠 간의 구분', '키보드 사용 보장', '초점 이동', '조작 가능',
  '응답시간 조절', '정지 기능 제공', '깜빡임과 번쩍임 사용 제한', '반복 영역 건너뛰기', '제목 제공',
  '적절한 링크 텍스트', '기본 언어 표시', '사용자 요구에 따른 실행', '콘텐츠의 선형 구조', '표의 구성',
  '레이블 제공', '오류 정정', '마크업 오류 방지', '웹 애플리케이션 접근성 준수'
];

// The top section of each item, by item number 1..24.
var KstTopSectIDs = [
  'altText', 'subtitle', 'grayscale', 'clearInst', 'contrast', 'bgsound', 'consepa', 'kbdFocus', 'focusMove',
  'usrcontrol', 'autorefresh', 'pauseplay', 'blink', 'skipNav', 'pageTitle', 'linkText', 'pageLang',
  'unintendedFunction', 'h1h6', 'table', 'label', 'errcorrection', 'markuperr', 'webappkst'
];

// Items whose sections form a group: the members in order, each with its sub-title.
var KstGroups = {
  1: [['altText', '적절한 대체 텍스트 제공(이미지)'], ['altTextBG', '적절한 대체 텍스트 제공(배경 이미지)'],
      ['altTextEmbed', '적절한 대체 텍스트 제공(object)']],
  9: [['focusMove', '초점 이동(자동)'], ['focusMoveCap', '초점 이동(수동)']],
  14: [['skipNav', '반복 영역 건너뛰기(자동)'], ['skipNavCap', '반복 영역 건너뛰기(수동)']],
  15: [['pageTitle', '제목 제공(<Title>)'], ['frame', '제목 제공(Frame)'], ['blockTitle', '제목 제공(<H1>~<H6>)']],
  18: [['unintendedFunction', '사용자 요구에 따른 실행(자동)'], ['unintendedFunctionCap', '사용자 요구에 따른 실행(수동)']],
  23: [['markuperr', '마크업 오류 방지(자동)'], ['markuperrCap', '마크업 오류 방지(수동)']]
};

// The capture sections: their records are the user's captures.
var CapItemIDs = [
  'subtitle', 'grayscale', 'clearInst', 'contrast', 'bgsound', 'consepa', 'kbdFocus', 'focusMoveCap', 'usrcontrol',
  'autorefresh', 'pauseplay', 'blink', 'skipNavCap', 'unintendedFunctionCap', 'h1h6', 'errcorrection',
  'markuperrCap', 'webappkst'
];

// Column labels and their headings.
var KstColHeads = {
  RowNo: 'No', Remove: '삭제', Hidden: '숨김', Preview: '미리보기', Element: '요소', Contents: '내용',
  EvalPt: '검사결과', Structure: '구조', ErrorType: '오류 유형', ErrType: '오류 유형', Title: '제목', Event: '이벤트',
  TitleAttribute: 'title 속성값', FormType: '폼 유형', LabelConnection: 'label 연결', No: '번호', Connected: '연결'
};

// The columns of each section between the row number and the mark: [label, width, class].
var KstCapCols = [['Remove', '60px', ''], ['Contents', '', '']];
var SectCols = {
  altText: [['Hidden', '34px', ''], ['Preview', '110px', ''], ['Element', '50px', ''], ['Contents', '', '']],
  altTextBG: [['Hidden', '34px', ''], ['Preview', '110px', ''], ['Contents', '', '']],
  altTextEmbed: [['Hidden', '34px', ''], ['Element', '', '']],
  focusMove: [['Hidden', '34px', ''], ['ErrorType', '80px', ''], ['Contents', '', '']],
  skipNav: [['Hidden', '34px', ''], ['No', '80px', ''], ['Contents', '', ''], ['Connected', '40px', '']],
  pageTitle: [['Title', '', 'lt']],
  frame: [['Hidden', '34px', ''], ['Element', '50px', ''], ['Title', '', 'lt'], ['Contents', '', '']],
  blockTitle: [['Hidden', '34px', ''], ['Element', '50px', ''], ['Contents', '', '']],
  linkText: [['Hidden', '34px', ''], ['Element', '50px', ''], ['Contents', '', '']],
  pageLang: [['Contents', '', '']],
  unintendedFunction: [['Hidden', '34px', ''], ['Event', '80px', ''], ['Contents', '', 'lt'],
                       ['TitleAttribute', '100px', '']],
  table: [['Hidden', '34px', ''], ['Structure', '', 'tb_str']],
  label: [['Hidden', '34px', ''], ['Element', '50px', ''], ['FormType', '60px', ''], ['LabelConnection', '', 'lt'],
          ['TitleAttribute', '90px', '']],
  markuperr: [['ErrType', '110px', ''], ['Contents', '', '']]
};
(function () {
  for (var i = 0; i < CapItemIDs.length; i++)
    SectCols[CapItemIDs[i]] = KstCapCols;
})();

// Items that have a capture button and no "no data" row when empty.
var KstCaptureItems = [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 19, 22, 23, 24];
var KstNoEmptyRowItems = [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 19, 21, 22, 24];
// Sections whose rows point at nothing that could be highlighted.
var KstNoFocusSects = ['pageTitle', 'frame', 'pageLang'];

// The contrast ratios the text must reach: normal text and large text.
var KstContrastLevels = [['일반 텍스트', 4.5], ['큰 텍스트', 3]];

// ---- Small helpers -------------------------------------------------------------------------

function kstHas(list, value) {
  return list.indexOf(value) >= 0;
}

function kstImg(name) {
  return (typeof KstMarkImages === 'object' && KstMarkImages && KstMarkImages[name]) || '';
}

function kstEl(tag, className, text) {
  var el = document.createElement(tag);
  if (className)
    el.className = className;
  if (text !== undefined && text !== null)
    el.textContent = text;
  return el;
}

function kstImage(name, className, title) {
  var img = document.createElement('img');
  img.src = kstImg(name);
  img.alt = '';
  if (className)
    img.className = className;
  if (title)
    img.title = title;
  return img;
}

function kstSend(text) {
  if (typeof window.cefQuery !== 'function')
    return;
  try {
    window.cefQuery({request: text, persistent: false, onSuccess: function () {}, onFailure: function () {}});
  } catch (e) {
  }
}

// The item number of a section (0 when it belongs to none).
function kstItemOf(sectId) {
  var n = KstTopSectIDs.indexOf(sectId);
  if (n >= 0)
    return n + 1;
  for (var item in KstGroups) {
    var members = KstGroups[item];
    for (var i = 0; i < members.length; i++)
      if (members[i][0] === sectId)
        return +item;
  }
  return 0;
}

// The group members of an item, or null.
function kstGroupOf(item) {
  return KstGroups.hasOwnProperty(item) ? KstGroups[item] : null;
}

function kstMemberIndex(members, sectId) {
  for (var i = 0; i < members.length; i++)
    if (members[i][0] === sectId)
      return i;
  return -1;
}

function kstSubTitle(members, sectId) {
  var i = kstMemberIndex(members, sectId);
  return i >= 0 ? members[i][1] : sectId;
}

function kstItemIsShown(item) {
  return !(window.KstSHOWs && KstSHOWs.length >= item && Number(KstSHOWs[item - 1]) === 0);
}

// The heading text of an item: the number (one digit with a space before it), ". " and its title.
function kstItemHeading(item) {
  return (item < 10 ? '\u00a0' : '') + item + '. ' + KstItemTitles[item];
}

// The element of a block by class and data attribute (compared as text, no selector built).
function kstFindBlock(doc, className, attribute, value) {
  var list = doc.getElementsByClassName(className);
  for (var i = 0; i < list.length; i++)
    if (list[i].tagName === 'DIV' && list[i].getAttribute(attribute) === value)
      return list[i];
  return null;
}

function kstSectionBlock(doc, sectId) {
  return kstFindBlock(doc, 'kstFrames', 'data-sectId', sectId) || kstFindBlock(doc, 'kstSection', 'data-sectId', sectId);
}

function kstHeadingOf(block) {
  for (var c = block ? block.firstElementChild : null; c; c = c.nextElementSibling)
    if (c.tagName === 'H2')
      return c;
  return null;
}

function kstSections() {
  if (!window.KstResult || typeof KstResult !== 'object')
    return [];
  return Array.isArray(KstResult.Sections) ? KstResult.Sections : [];
}

function kstFindSection(sectId) {
  var sections = kstSections();
  for (var i = 0; i < sections.length; i++)
    if (sections[i] && typeof sections[i] === 'object' && sections[i].SectID === sectId)
      return sections[i];
  return null;
}

function kstRecordsOf(section) {
  return section && Array.isArray(section.RECs) ? section.RECs : [];
}

function kstColumnData(record, column) {
  if (!record || !Array.isArray(record.contents))
    return null;
  for (var i = 0; i < record.contents.length; i++) {
    var pair = record.contents[i];
    if (pair && pair.col === column && typeof pair.data === 'string')
      return pair.data;
  }
  return null;
}

// ---- Cell contents -------------------------------------------------------------------------

// One inert document for parsing cell data: made once (a document per cell is slow); nothing in it
// runs or loads, as it has no window.
var kstInertDoc = null;

function kstInertBody() {
  if (!kstInertDoc) {
    try {
      kstInertDoc = document.implementation.createHTMLDocument('');
    } catch (e) {
      return null;
    }
  }
  if (!kstInertDoc.body)
    kstInertDoc.documentElement.appendChild(kstInertDoc.createElement('body'));
  return kstInertDoc.body;
}

// Character references of a text decoded (as the engine reads them), tags kept as plain text.
function kstDecodeEntities(text) {
  if (text.indexOf('&') < 0)
    return text;
  try {
    var body = kstInertBody();
    if (!body)
      return text;
    body.innerHTML = text.replace(/\x3c/g, '&lt;').replace(/>/g, '&gt;');
    var decoded = body.textContent;
    body.textContent = '';
    return decoded;
  } catch (e) {
    return text;
  }
}

// The placeholder of a cell the host did not give whole ends the cell's text: it is not shown.
function kstDropCutMark(text) {
  if (typeof KstCutToken !== 'string' || !KstCutToken)
    return text;
  var at = text.lastIndexOf('\x3c!--kst-cut:' + KstCutToken + ':');
  return at >= 0 && /^\x3c!--kst-cut:[0-9a-f]+:[0-9]+-->$/.test(text.substring(at)) ? text.substring(0, at) : text;
}

// A cell text: the hidden markers removed, CR LF and CR as line breaks; the rest stays text.
function kstFillText(cell, data) {
  var text = kstDropCutMark(String(data === undefined || data === null ? '' : data));
  text = text.split('[__[').join('').split(']__]').join('');
  var lines = text.replace(/\r\n/g, '\r').split('\r');
  for (var i = 0; i < lines.length; i++) {
    if (i > 0)
      cell.appendChild(document.createElement('br'));
    if (lines[i])
      cell.appendChild(document.createTextNode(kstDecodeEntities(lines[i])));
  }
}

// Markup of a preview or table structure, rebuilt from a short list of elements and attributes.
var KstSafeTags = {
  IMG: 1, SPAN: 1, DIV: 1, P: 1, BR: 1, B: 1, STRONG: 1, EM: 1, I: 1, TABLE: 1, CAPTION: 1, THEAD: 1, TBODY: 1,
  TFOOT: 1, TR: 1, TH: 1, TD: 1, UL: 1, OL: 1, LI: 1
};
var KstSafeStyles = [
  'background-image', 'background-position', 'background-repeat', 'background-size', 'width', 'height',
  'max-width', 'max-height', 'display', 'overflow'
];

function kstIsSafeUrl(url) {
  return /^(https?:|data:image\/)/i.test(String(url).replace(/^\s+/, ''));
}

function kstSafeStyleValue(name, value) {
  if (name !== 'background-image')
    return !/url\s*\(/i.test(value);
  var re = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*))\s*\)/gi;
  var m;
  while ((m = re.exec(value)) !== null) {
    var url = m[1] !== undefined ? m[1] : m[2] !== undefined ? m[2] : m[3];
    if (!kstIsSafeUrl(url))
      return false;
  }
  return true;
}

function kstCopySafe(source, target) {
  for (var node = source.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === 3) {
      target.appendChild(document.createTextNode(node.nodeValue));
      continue;
    }
    if (node.nodeType !== 1)
      continue;
    var tag = node.tagName.toUpperCase();
    if (!KstSafeTags.hasOwnProperty(tag)) {
      // Unknown elements give only their text; scripts and styles give nothing.
      if (tag !== 'SCRIPT' && tag !== 'STYLE' && tag !== 'TEMPLATE' && tag !== 'NOSCRIPT')
        kstCopySafe(node, target);
      continue;
    }
    var el = document.createElement(tag.toLowerCase());
    if (tag === 'IMG') {
      var src = node.getAttribute('src');
      if (src !== null && kstIsSafeUrl(src))
        el.setAttribute('src', src);
      el.setAttribute('alt', node.getAttribute('alt') || '');
    }
    if ((tag === 'TD' || tag === 'TH')) {
      ['colspan', 'rowspan', 'scope'].forEach(function (a) {
        var v = node.getAttribute(a);
        if (v !== null && /^[0-9a-z]{1,8}$/i.test(v))
          el.setAttribute(a, v);
      });
    }
    if (node.style && node.style.length) {
      for (var i = 0; i < KstSafeStyles.length; i++) {
        var name = KstSafeStyles[i];
        var value = node.style.getPropertyValue(name);
        if (value && kstSafeStyleValue(name, value))
          el.style.setProperty(name, value);
      }
    }
    if (tag !== 'IMG' && tag !== 'BR')
      kstCopySafe(node, el);
    target.appendChild(el);
  }
}

// A cell that holds the data as markup: parsed in the inert document, copied over safely.
function kstFillMarkup(cell, data) {
  var html = String(data === undefined || data === null ? '' : data);
  var body = null;
  try {
    body = kstInertBody();
    if (body)
      body.innerHTML = html;
  } catch (e) {
    body = null;
  }
  if (body) {
    kstCopySafe(body, cell);
    body.textContent = '';
  } else {
    kstFillText(cell, html);
  }
}

// Base64 text of UTF-8 bytes (each UTF-16 unit encoded by itself) to text; '' when it is not.
function kstDecodeDescription(field) {
  var bytes;
  try {
    bytes = atob(String(field).split('_').join('/'));
  } catch (e) {
    return '';
  }
  var out = '';
  for (var i = 0; i < bytes.length;) {
    var b = bytes.charCodeAt(i);
    var unit;
    if (b < 0x80) {
      unit = b;
      i += 1;
    } else if (b >= 0xc0 && b < 0xe0 && i + 1 < bytes.length) {
      unit = ((b & 0x1f) << 6) | (bytes.charCodeAt(i + 1) & 0x3f);
      i += 2;
    } else if (b >= 0xe0 && b < 0xf0 && i + 2 < bytes.length) {
      unit = ((b & 0x0f) << 12) | ((bytes.charCodeAt(i + 1) & 0x3f) << 6) | (bytes.charCodeAt(i + 2) & 0x3f);
      i += 3;
    } else if (b >= 0xf0 && b < 0xf8 && i + 3 < bytes.length) {
      var cp = ((b & 0x07) << 18) | ((bytes.charCodeAt(i + 1) & 0x3f) << 12) |
               ((bytes.charCodeAt(i + 2) & 0x3f) << 6) | (bytes.charCodeAt(i + 3) & 0x3f);
      out += String.fromCodePoint(cp > 0x10ffff ? 0xfffd : cp);
      i += 4;
      continue;
    } else {
      unit = 0xfffd;
      i += 1;
    }
    out += String.fromCharCode(unit);
  }
  return out;
}

// ---- Record tables -------------------------------------------------------------------------

// The mark of a seltype: 0 O, 1 V (△), 2 X; -1 none.
var KstMarkNames = ['O', 'V', 'X'];
var KstMarkClasses = ['blaO', 'blaM', 'blaX'];
var KstStatusNames = ['pass', 'warning', 'fail'];

function kstMarkCell(row, selType) {
  var cell = kstEl('td', 'kst_mark');
  if (bIsCachedPage) {
    for (var m = 0; m < 3; m++) {
      var link = document.createElement('a');
      link.setAttribute('role', 'button');
      link.setAttribute('data-mark', String(m));
      link.title = ['O: 준수', '△: 검사대기', 'X: 미준수'][m];
      link.appendChild(kstImage(KstMarkNames[m] + (m === selType ? '_s.png' : '_g.png'), KstMarkClasses[m]));
      link.addEventListener('click', function (event) {
        event.preventDefault();
        event.stopPropagation();
        changeImg(this);
      });
      cell.appendChild(link);
    }
  } else if (selType >= 0 && selType <= 2) {
    cell.appendChild(kstImage(KstMarkNames[selType] + '_s.png', 'blaO'));
  }
  return cell;
}

// The cells of a capture record: a delete button and the picture.
function kstCaptureCells(row, sectId, removeData, contents) {
  var parts = contents.split('/');
  var entryId = parts[2];
  var del = kstEl('td');
  var button = kstEl('button', 'kst_del', '삭제');
  button.type = 'button';
  button.addEventListener('click', function (event) {
    event.stopPropagation();
    kstSend('KSAInfos:' + 'del_CapItem_' + sectId + '\t' + '0' + '\t' + entryId + '\t' + '\t');
  });
  del.appendChild(button);
  row.appendChild(del);

  var pic = kstEl('td');
  var img = document.createElement('img');
  img.className = 'kst_capture';
  img.alt = '';
  img.setAttribute('style', 'padding:1px;border:1px solid #000000;');
  img.src = 'data:image/png;base64,' + String(removeData).replace(/[^A-Za-z0-9+\/=]/g, '');
  img.title = kstDecodeDescription(parts.slice(5).join('/'));
  img.addEventListener('click', function (event) {
    event.stopPropagation();
    kstSend('KSAInfos:' + 'CapItem_' + sectId + '\t' + '0' + '\t' + entryId + '\t' + '\t');
  });
  pic.appendChild(img);
  row.appendChild(pic);
}

// A record in the member order of the result document; its seltype as shown: 0, 1 or 2; a missing
// one -1 (no mark, empty status); anything else 1.
function kstNormaliseRecord(record) {
  var out = {hidden: record.hidden, validStatus: '', seltype: -1, xspath: record.xspath, contents: record.contents};
  for (var key in record)
    if (record.hasOwnProperty(key) && !out.hasOwnProperty(key))
      out[key] = record[key];
  if (out.hidden === undefined)
    out.hidden = false;
  if (out.xspath === undefined)
    out.xspath = '';
  if (!Array.isArray(out.contents))
    out.contents = [];
  if (record.hasOwnProperty('seltype') && record.seltype !== undefined) {
    var s = record.seltype;
    out.seltype = s === 0 || s === 1 || s === 2 ? s : 1;
    out.validStatus = KstStatusNames[out.seltype];
  }
  return out;
}

// ---- Rows built after the first paint ---------------------------------------------------------
//
// A large result builds the rows of its first tables with the page and the rest in slices after
// the page is first shown (every section starts folded). Whatever needs rows that are not there
// yet (unfolding, copying, printing, a section rebuilt) builds them at once.

// How many rows the page builds before it is first shown; the rest follow in slices of about
// KstRowSliceMs.
var KstFirstRows = 50;
var KstRowSliceMs = 20;
// Rows that may still be built at once (Infinity outside the first build).
var KstRowBudget = Infinity;
// Tables whose rows are not all built: {body, sectId, records, cols, isCapture, next}, page order.
var KstPendingRows = [];
var kstRowsScheduled = false;

// The row of record r of a table.
function kstBuildRow(job, r) {
  var sectId = job.sectId, cols = job.cols;
  var record = job.records[r];
  if (!record || typeof record !== 'object')
    record = job.records[r] = kstNormaliseRecord({});
  var selType = record.seltype;
  var row = document.createElement('tr');
  if (typeof record.xspath === 'string' && record.xspath !== '')
    row.setAttribute('data-XSPath', record.xspath);
  row.setAttribute('data-rowno', String(r + 1));
  row.className = record.validStatus + (record.hidden === true ? ' hidden_el' : '');
  row.appendChild(kstEl('td', '', String(r + 1)));

  var contents = Array.isArray(record.contents) ? record.contents : [];
  var captureDone = false;
  if (job.isCapture) {
    var removeData = kstColumnData(record, 'Remove');
    var cellText = kstColumnData(record, 'Contents');
    if (cellText !== null && cellText.split('/').length >= 6) {
      kstCaptureCells(row, sectId, removeData || '', cellText);
      captureDone = true;
    }
  }
  if (!captureDone) {
    for (var j = 1; j <= contents.length; j++) {
      var pair = contents[j - 1];
      var data = pair && typeof pair === 'object' ? pair.data : '';
      var colClass = j - 1 < cols.length ? cols[j - 1][2] : '';
      if (sectId === 'altText' && j === 4)
        colClass = colClass ? colClass + ' lt' : 'lt';
      var cell = kstEl('td', colClass);
      if (j === 2 && (sectId === 'altText' || sectId === 'altTextBG' || sectId === 'table'))
        kstFillMarkup(cell, data);
      else
        kstFillText(cell, data);
      row.appendChild(cell);
    }
  }
  row.appendChild(kstMarkCell(row, selType));
  if (row.hasAttribute('data-XSPath'))
    row.addEventListener('click', function () { NewKSA_resFocus(this); });
  return row;
}

// Builds up to count more rows of a table; true when all of them are there.
function kstBuildRows(job, count) {
  var end = Math.min(job.records.length, job.next + count);
  if (job.next >= end)
    return job.next >= job.records.length;
  var rows = document.createDocumentFragment();
  for (; job.next < end; job.next++)
    rows.appendChild(kstBuildRow(job, job.next));
  job.body.appendChild(rows);
  return job.next >= job.records.length;
}

// Builds every row not built yet (within, when given, only those of tables inside that element).
function kstBuildAllRows(within) {
  var left = [];
  var pending = KstPendingRows;
  KstPendingRows = [];
  for (var i = 0; i < pending.length; i++) {
    if (within && !within.contains(pending[i].body))
      left.push(pending[i]);
    else
      kstBuildRows(pending[i], Infinity);
  }
  KstPendingRows = left.concat(KstPendingRows);
}

// Forgets the rows not built yet of a table that is being replaced.
function kstDropPendingRows(table) {
  KstPendingRows = KstPendingRows.filter(function (job) { return !table.contains(job.body); });
}

function kstBuildRowSlice() {
  kstRowsScheduled = false;
  var start = performance.now();
  while (KstPendingRows.length) {
    var job = KstPendingRows[0];
    if (kstBuildRows(job, 25))
      KstPendingRows.shift();
    if (performance.now() - start >= KstRowSliceMs)
      break;
  }
  kstScheduleRows(false);
}

// The next slice: the first one after the page has been painted (a frame, then a task), the
// others as tasks of their own (a message, which timers' minimum delay does not hold up). A page
// that is not shown gets no frames; a timer starts it then.
var kstRowChannel = null;

function kstNextRowTask() {
  if (typeof MessageChannel !== 'function') {
    setTimeout(kstBuildRowSlice, 0);
    return;
  }
  if (!kstRowChannel) {
    kstRowChannel = new MessageChannel();
    kstRowChannel.port1.onmessage = kstBuildRowSlice;
  }
  kstRowChannel.port2.postMessage(0);
}

function kstScheduleRows(afterPaint) {
  if (kstRowsScheduled || !KstPendingRows.length)
    return;
  kstRowsScheduled = true;
  if (!afterPaint) {
    kstNextRowTask();
    return;
  }
  var started = false;
  var go = function () {
    if (started)
      return;
    started = true;
    kstNextRowTask();
  };
  if (typeof requestAnimationFrame === 'function')
    requestAnimationFrame(go);
  setTimeout(go, 100);
}

function createSectionTableBody(sectId, records, withEmptyRow) {
  var table = kstEl('table', 'kst_records');
  table.setAttribute('data-sectid', sectId);
  var cols = SectCols.hasOwnProperty(sectId) ? SectCols[sectId] : [];
  var isCapture = kstHas(CapItemIDs, sectId);
  var item = kstItemOf(sectId);

  var colgroup = document.createElement('colgroup');
  var widths = ['28px'].concat(cols.map(function (c) { return c[1]; })).concat(['90px']);
  widths.forEach(function (w) {
    var col = document.createElement('col');
    if (w)
      col.style.width = w;
    colgroup.appendChild(col);
  });
  table.appendChild(colgroup);

  var head = document.createElement('thead');
  var headRow = document.createElement('tr');
  var th = kstEl('th', '', KstColHeads.RowNo);
  headRow.appendChild(th);
  cols.forEach(function (c) {
    var h = kstEl('th', c[2], KstColHeads.hasOwnProperty(c[0]) ? KstColHeads[c[0]] : c[0]);
    headRow.appendChild(h);
  });
  var evalHead = kstEl('th', '', KstColHeads.EvalPt);
  evalHead.title = 'O: 준수, △: 검사대기, X: 미준수';
  headRow.appendChild(evalHead);
  head.appendChild(headRow);
  table.appendChild(head);

  // Every record is normalised now (scores and marks read them); its row may come later.
  for (var r = 0; r < records.length; r++)
    records[r] = kstNormaliseRecord(records[r] && typeof records[r] === 'object' ? records[r] : {});
  var body = document.createElement('tbody');
  var job = {body: body, sectId: sectId, records: records, cols: cols, isCapture: isCapture, next: 0};
  var now = Math.min(records.length, KstRowBudget);
  kstBuildRows(job, now);
  KstRowBudget -= now;
  if (job.next < records.length)
    KstPendingRows.push(job);
  if (!records.length && withEmptyRow && !kstHas(KstNoEmptyRowItems, item)) {
    var emptyRow = document.createElement('tr');
    var emptyCell = document.createElement('td');
    emptyCell.colSpan = cols.length + 2;
    emptyCell.appendChild(kstEl('p', 'comment', '자동 검출내용(Data) 없음'));
    emptyRow.appendChild(emptyCell);
    body.appendChild(emptyRow);
  }
  table.appendChild(body);
  return table;
}

// ---- Status of headings --------------------------------------------------------------------

function kstSetStatusClass(h2, status) {
  h2.classList.remove('pass', 'warning', 'fail');
  if (status)
    h2.classList.add(status);
}

// fail when a record has 2, else warning when one has 1, else pass. After a mark change (convert)
// any other value counts as a warning too and becomes 1.
function kstSectionStatus(records, convert) {
  var fail = false, warning = false;
  for (var i = 0; i < records.length; i++) {
    var record = records[i];
    if (!record || typeof record !== 'object')
      continue;
    var s = record.seltype;
    if (s === 2) {
      fail = true;
    } else if (s === 1) {
      warning = true;
    } else if (s !== 0 && convert) {
      record.seltype = 1;
      record.validStatus = 'warning';
      warning = true;
    }
  }
  return fail ? 'fail' : warning ? 'warning' : 'pass';
}

function kstIsEmptyHeading(h2) {
  return !!h2 && h2.classList.contains(bIsCachedPage ? 'noitems' : 'noentries');
}

function UpdateSubSectStatus(mainSectId) {
  var group = kstFindBlock(document, 'kstFrames', 'data-MainSectId', mainSectId);
  if (!group)
    return;
  var main = null;
  var fail = false, warning = false;
  for (var c = group.firstElementChild; c; c = c.nextElementSibling) {
    if (c.tagName === 'H2' && c.getAttribute('name') === 'MainSubTitle')
      main = c;
    else if (c.classList.contains('kstSection')) {
      var h2 = kstHeadingOf(c);
      if (h2 && h2.classList.contains('fail'))
        fail = true;
      else if (h2 && h2.classList.contains('warning'))
        warning = true;
    }
  }
  if (main)
    kstSetStatusClass(main, fail ? 'fail' : warning ? 'warning' : 'pass');
}

// Whether every member block of a group counts as empty.
function kstGroupIsEmpty(group) {
  var any = false;
  for (var c = group.firstElementChild; c; c = c.nextElementSibling) {
    if (!c.classList.contains('kstSection'))
      continue;
    any = true;
    if (!kstIsEmptyHeading(kstHeadingOf(c)))
      return false;
  }
  return any;
}

// ---- Folding -------------------------------------------------------------------------------

function toggleFoldedClass(h2) {
  if (!h2 || h2.classList.contains('noentries'))
    return;
  var folded = h2.classList.toggle('folded');
  if (!folded && h2.parentNode)
    kstBuildAllRows(h2.parentNode);
  var isGroup = h2.getAttribute('name') === 'MainSubTitle';
  for (var c = h2.firstElementChild; c; c = c.nextElementSibling) {
    if (c.tagName === 'IMG' && c.classList.contains('arrow'))
      c.src = kstImg(isGroup ? (folded ? 'arrow_dd.png' : 'arrow_uu.png') : (folded ? 'arrow_d.png' : 'arrow_u.png'));
  }
}

// ---- Messages to the host ------------------------------------------------------------------

function popkstexam(item) {
  kstSend('KSAInfos:' + 'pop_guide' + '\t' + '0' + '\t' + '\t' + '\t' + item + '\t');
}

function NewKSA_resFocus(row) {
  var table = row;
  while (table && table.tagName !== 'TABLE')
    table = table.parentNode;
  var sectId = table ? table.getAttribute('data-sectid') : '';
  if (kstHas(KstNoFocusSects, sectId))
    return;
  var path = row.getAttribute('data-XSPath');
  if (!path)
    return;
  kstSend('KSAInfos:' + 'Tr&data-XSPath' + '\t' + '0' + '\t' + path + '\t' + '--cb--' + '\t' + '...');
}

// The score text of the result: per section "/" SectID ":" records ":" passes ":" warnings ":"
// fails ":" "-1".
function GetAllScores(result) {
  var sections = result && Array.isArray(result.Sections) ? result.Sections : [];
  var text = '';
  for (var i = 0; i < sections.length; i++) {
    var section = sections[i];
    if (!section || typeof section !== 'object')
      continue;
    var records = kstRecordsOf(section);
    var counts = [0, 0, 0];
    for (var r = 0; r < records.length; r++) {
      var s = records[r] ? records[r].seltype : undefined;
      if (s === 0 || s === 1 || s === 2)
        counts[s]++;
    }
    text += '/' + section.SectID + ':' + records.length + ':' + counts[0] + ':' + counts[1] + ':' + counts[2] + ':' + '-1';
  }
  return text;
}

// Sends the whole result with "putScore" or "getScore". The pictures of every capture section are
// left out of the text (the host keeps the captures itself); the page keeps its own copy.
function NEWKSA_putScore(command) {
  if (!window.KstResult || typeof KstResult !== 'object')
    return;
  KstResult.Scores = GetAllScores(KstResult);
  var sections = kstSections().map(function (section) {
    if (!section || typeof section !== 'object' || !kstHas(CapItemIDs, section.SectID))
      return section;
    var copy = {SectID: section.SectID, QEval: section.QEval, RECs: kstRecordsOf(section).map(function (record) {
      if (!record || typeof record !== 'object' || !Array.isArray(record.contents))
        return record;
      var out = {};
      for (var key in record)
        if (record.hasOwnProperty(key))
          out[key] = record[key];
      out.contents = record.contents.map(function (pair) {
        return pair && pair.col === 'Remove' ? {col: 'Remove', data: ''} : pair;
      });
      return out;
    })};
    for (var key in section)
      if (section.hasOwnProperty(key) && !copy.hasOwnProperty(key))
        copy[key] = section[key];
    return copy;
  });
  var sent = {Version: KstResult.Version, Scores: KstResult.Scores, Sections: sections};
  for (var key in KstResult)
    if (KstResult.hasOwnProperty(key) && !sent.hasOwnProperty(key))
      sent[key] = KstResult[key];
  kstSend('KSAInfos:' + command + '\t' + '0' + '\t' + '0' + '\t' + '' + '\t' + JSON.stringify(sent) + '\t');
}

// ---- Changing a mark (saved pages) ---------------------------------------------------------

function changeImg(link) {
  if (!bIsCachedPage || !link)
    return;
  var row = link.parentNode ? link.parentNode.parentNode : null;
  var table = row;
  while (table && table.tagName !== 'TABLE')
    table = table.parentNode;
  if (!row || !table)
    return;
  var rowNo = parseInt(row.getAttribute('data-rowno'), 10);
  var selType = parseInt(link.getAttribute('data-mark'), 10);
  if (!(rowNo >= 1) || !(selType >= 0 && selType <= 2))
    return;
  var sectId = table.getAttribute('data-sectid');
  var section = kstFindSection(sectId);
  var records = kstRecordsOf(section);
  if (rowNo > records.length || !records[rowNo - 1] || typeof records[rowNo - 1] !== 'object')
    return;

  var links = link.parentNode.getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) {
    var m = parseInt(links[i].getAttribute('data-mark'), 10);
    var img = links[i].getElementsByTagName('img')[0];
    if (img)
      img.src = kstImg(KstMarkNames[m] + (m === selType ? '_s.png' : '_g.png'));
  }
  var hidden = row.classList.contains('hidden_el');
  row.className = KstStatusNames[selType] + (hidden ? ' hidden_el' : '');

  var record = records[rowNo - 1];
  record.seltype = selType;
  record.validStatus = KstStatusNames[selType];
  // Set by hand: a re-check of the page asks before it drops it.
  record.marked = true;

  var block = kstSectionBlock(document, sectId);
  var h2 = kstHeadingOf(block);
  if (h2)
    kstSetStatusClass(h2, kstSectionStatus(records, true));
  var item = kstItemOf(sectId);
  var members = kstGroupOf(item);
  if (members)
    UpdateSubSectStatus(members[0][0]);
  NEWKSA_putScore('putScore');
}

// ---- Capture sections ----------------------------------------------------------------------

// The text of a capture list after a marker up to the next ";" (null when the marker is missing).
function kstListField(list, marker) {
  var at = list.indexOf(marker);
  if (at < 0)
    return null;
  var start = at + marker.length;
  var end = list.indexOf(';', start);
  return end < 0 ? list.substring(start) : list.substring(start, end);
}

function RawRefreshCapItem(doc, sectId, list) {
  doc = doc || document;
  list = String(list === undefined || list === null ? '' : list);
  var block = kstSectionBlock(doc, sectId);
  if (!block)
    return;
  var count = parseInt(kstListField(list, ':imgs=') || '0', 10);
  if (!(count > 0))
    count = 0;
  var records = [];
  for (var i = 0; i < count; i++) {
    var marker = ':img' + i + '=';
    var cell = kstListField(list, marker);
    var png = '';
    var selType = -1;
    if (cell !== null && cell.split('/').length >= 6) {
      var parts = cell.split('/');
      var s = parseInt(parts[4], 10);
      selType = isNaN(s) ? -1 : s;
      var dataMarker = ';:img' + i + 'data=';
      var at = list.indexOf(marker + cell + dataMarker);
      var length = parseInt(parts[3], 10);
      if (at >= 0 && length > 0) {
        var from = at + marker.length + cell.length + dataMarker.length;
        png = list.substr(from, length);
      }
    } else {
      cell = '';
    }
    records.push({hidden: false, validStatus: '', seltype: selType, xspath: '',
                  contents: [{col: 'Remove', data: png}, {col: 'Contents', data: cell}]});
  }

  var replaced = false;
  var sections = kstSections();
  var fresh = {SectID: sectId, QEval: -1, RECs: records};
  for (var k = 0; k < sections.length; k++) {
    if (sections[k] && typeof sections[k] === 'object' && sections[k].SectID === sectId) {
      sections[k] = fresh;
      replaced = true;
      break;
    }
  }
  if (!replaced && window.KstResult && typeof KstResult === 'object') {
    if (!Array.isArray(KstResult.Sections))
      KstResult.Sections = [];
    KstResult.Sections.push(fresh);
  }

  var h2 = kstHeadingOf(block);
  if (h2) {
    var spans = h2.getElementsByClassName('itemcount');
    if (spans.length)
      spans[0].textContent = ' (' + records.length + ')';
    if (records.length) {
      h2.classList.remove('noitems');
      h2.classList.remove('noentries');
    } else {
      h2.classList.add('noitems');
    }
  }

  var oldTable = null;
  for (var c = block.firstElementChild; c; c = c.nextElementSibling)
    if (c.tagName === 'TABLE' && c.classList.contains('kst_records'))
      oldTable = c;
  if (oldTable)
    kstDropPendingRows(oldTable);
  var table = createSectionTableBody(sectId, records, false);
  table.id = sectId + 'imgtable';
  if (oldTable)
    block.replaceChild(table, oldTable);
  else if (h2)
    h2.parentNode.insertBefore(table, h2.nextSibling);
  else
    block.appendChild(table);
  if (h2)
    kstSetStatusClass(h2, kstSectionStatus(records, false));

  var item = kstItemOf(sectId);
  var members = kstGroupOf(item);
  if (members) {
    var group = kstFindBlock(doc, 'kstFrames', 'data-MainSectId', members[0][0]);
    var main = group ? kstHeadingOf(group) : null;
    if (main && bIsCachedPage) {
      if (kstGroupIsEmpty(group))
        main.classList.add('noitems');
      else
        main.classList.remove('noitems');
    }
    UpdateSubSectStatus(members[0][0]);
  }
}

function RefreshCapItem(sectId, list) {
  RawRefreshCapItem(document, sectId, list);
  NEWKSA_putScore('getScore');
}

// ---- Calls from the host -------------------------------------------------------------------

function NewKSA_Do1st(win, doc, command, index, param, callback) {
  command = String(command);
  if (command.length > 9 && command.indexOf('refresh_') === 0 && command.charAt(command.length - 1) === 's') {
    var sectId = command.substring(8, command.length - 1);
    if (kstHas(CapItemIDs, sectId))
      RefreshCapItem(sectId, param);
  }
}

// The relative luminance of a colour "#rrggbb" (WCAG 2).
function kstLuminance(colour) {
  var channel = function (hex) {
    var c = parseInt(hex, 16) / 255;
    return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.substr(1, 2)) + 0.7152 * channel(colour.substr(3, 2)) +
         0.0722 * channel(colour.substr(5, 2));
}

// The contrast ratio of two colours, (lighter + 0.05) / (darker + 0.05), exact.
function kstContrastRatio(foreground, background) {
  var a = kstLuminance(foreground), b = kstLuminance(background);
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
}

// The ratio with one decimal, cut rather than rounded, so that a ratio below a level never shows
// as that level (4.48 shows 4.4, not 4.5).
function kstFormatRatio(ratio) {
  return (Math.floor(ratio * 10 + 1e-9) / 10).toFixed(1);
}

// Shows the ratio of a pair in the result value and the level cells.
function kstSetContrast(value, cells, foreground, background) {
  var ratio = kstContrastRatio(foreground, background);
  if (value)
    value.textContent = kstFormatRatio(ratio) + ' : 1';
  for (var i = 0; i < cells.length && i < KstContrastLevels.length; i++) {
    if (!cells[i])
      continue;
    var passes = ratio >= KstContrastLevels[i][1];
    cells[i].textContent = passes ? '준수' : '미준수';
    cells[i].className = passes ? 'contrast_pass' : 'contrast_fail';
  }
}

function kstShowContrast(foreground, background) {
  var cells = [];
  for (var i = 0; i < KstContrastLevels.length; i++)
    cells.push(document.getElementById('td_contrast_level' + i));
  kstSetContrast(document.getElementById('span_contrast3_value'), cells, foreground, background);
}

// A picked colour. The host calls every entry in the shape of NewKSA_Do1st: window, document,
// word ("contrast1" foreground, "contrast2" background), serial, parameter (the colour "#rrggbb")
// and callback.
function NEWKSA_contrast(win, doc, command, index, colour, callback) {
  if (command !== 'contrast1' && command !== 'contrast2')
    return;
  colour = String(colour).toLowerCase();
  if (!/^#[0-9a-f]{6}$/.test(colour))
    return;
  var swatch = document.getElementById('span_' + command + '_color');
  var value = document.getElementById('span_' + command + '_value');
  if (swatch)
    swatch.setAttribute('style', 'background-color:' + colour);
  if (value)
    value.textContent = colour;
  var other = document.getElementById(command === 'contrast1' ? 'span_contrast2_value' : 'span_contrast1_value');
  var otherColour = other ? other.textContent : (command === 'contrast1' ? '#ffffff' : '#000000');
  if (!/^#[0-9a-f]{6}$/.test(otherColour))
    otherColour = command === 'contrast1' ? '#ffffff' : '#000000';
  if (command === 'contrast1')
    kstShowContrast(colour, otherColour);
  else
    kstShowContrast(otherColour, colour);
}

// ---- Building the page ---------------------------------------------------------------------

function kstButton(id, text) {
  var button = kstEl('button', '', text);
  button.type = 'button';
  button.id = id;
  return button;
}

function kstToolBox(content) {
  var table = kstEl('table', 'evaluate');
  var row = document.createElement('tr');
  row.appendChild(kstEl('th', '', '검사도움 기능'));
  var cell = document.createElement('td');
  content.forEach(function (node) { cell.appendChild(node); });
  row.appendChild(cell);
  var body = document.createElement('tbody');
  body.appendChild(row);
  table.appendChild(body);
  return table;
}

function kstContrastRow(label, id, colour, buttonText) {
  var li = document.createElement('li');
  li.appendChild(kstEl('span', 'kst_label', label + ': '));
  if (buttonText) {
    var swatch = kstEl('span', 'kst_swatch');
    swatch.id = 'span_' + id + '_color';
    swatch.setAttribute('style', 'background-color:' + colour);
    li.appendChild(swatch);
  }
  var value = kstEl('span', 'kst_value', colour);
  value.id = 'span_' + id + '_value';
  li.appendChild(value);
  if (buttonText)
    li.appendChild(kstButton('btn_' + id, buttonText));
  return li;
}

function kstContrastTools() {
  var list = kstEl('ul', 'contrast');
  list.appendChild(kstContrastRow('전경', 'contrast1', '#000000', '전경색 선택'));
  list.appendChild(kstContrastRow('배경', 'contrast2', '#ffffff', '배경색 선택'));
  var result = kstContrastRow('결과', 'contrast3', '', '');
  list.appendChild(result);
  var judge = kstEl('table', 'contrast_judge');
  var body = document.createElement('tbody');
  var cells = [];
  for (var i = 0; i < KstContrastLevels.length; i++) {
    var row = document.createElement('tr');
    row.appendChild(kstEl('th', '', KstContrastLevels[i][0] + ' (' + KstContrastLevels[i][1] + ' : 1)'));
    var cell = kstEl('td', '', '-');
    cell.id = 'td_contrast_level' + i;
    row.appendChild(cell);
    body.appendChild(row);
    cells.push(cell);
  }
  judge.appendChild(body);
  // The shown pair's ratio from the start.
  kstSetContrast(result.querySelector('#span_contrast3_value'), cells, '#000000', '#ffffff');
  return [list, judge];
}

function kstToolsOf(sectId) {
  if (sectId === 'grayscale')
    return kstToolBox([kstButton('btn_grayscale', '웹 페이지 화면 컬러/흑백 전환')]);
  if (sectId === 'contrast')
    return kstToolBox(kstContrastTools());
  if (sectId === 'h1h6')
    return kstToolBox([kstButton('btn_togglestyle', '스타일 토글'), kstButton('btn_dividedivs', '화면 나누기')]);
  return null;
}

function kstExampleLink(item) {
  var link = kstEl('a', 'second');
  link.setAttribute('role', 'button');
  link.appendChild(kstImage('info_kg.png', '', '사례보기'));
  link.addEventListener('click', function (event) {
    event.preventDefault();
    event.stopPropagation();
    popkstexam(item);
  });
  return link;
}

function kstOpenGroup(root, item, members) {
  var group = kstEl('div', 'kstFrames');
  group.setAttribute('data-MainSectId', members[0][0]);
  group.style.display = kstItemIsShown(item) ? 'block' : 'none';
  var h2 = kstEl('h2', 'folded');
  h2.setAttribute('name', 'MainSubTitle');
  h2.appendChild(document.createTextNode(kstItemHeading(item)));
  h2.appendChild(kstImage('arrow_dd.png', 'arrow'));
  h2.appendChild(kstExampleLink(item));
  group.appendChild(h2);
  root.appendChild(group);
  return group;
}

function kstBuildSection(root, groups, section) {
  var sectId = section.SectID;
  var item = kstItemOf(sectId);
  if (!item)
    return;
  var shown = kstItemIsShown(item);
  var members = kstGroupOf(item);
  var records = kstRecordsOf(section);
  if (!Array.isArray(section.RECs))
    section.RECs = records;
  var isMember = !!members && kstMemberIndex(members, sectId) >= 0;
  var group = null;
  if (isMember) {
    group = groups[item];
    if (!group)
      group = groups[item] = kstOpenGroup(root, item, members);
  }

  var block = kstEl('div', isMember ? 'kstSection' : 'kstFrames');
  block.setAttribute('data-sectId', sectId);
  var h2 = kstEl('h2', 'folded');
  if (isMember) {
    h2.appendChild(kstEl('span', '', kstSubTitle(members, sectId)));
    h2.appendChild(kstEl('span', 'itemcount', ' (' + records.length + ')'));
    h2.appendChild(kstImage('arrow_d.png', 'arrow'));
  } else {
    h2.appendChild(document.createTextNode(kstItemHeading(item)));
    h2.appendChild(kstExampleLink(item));
  }
  block.appendChild(h2);

  var table = createSectionTableBody(sectId, records, true);
  if (kstHas(CapItemIDs, sectId))
    table.id = sectId + 'imgtable';
  block.appendChild(table);

  var memberIndex = isMember ? kstMemberIndex(members, sectId) : -1;
  if (kstHas(KstCaptureItems, item) && (!isMember || memberIndex === 1)) {
    var bar = kstEl('div', 'kst_capbtn');
    bar.appendChild(kstButton('btn_cap_' + sectId, '화면 저장 후, 검사하기'));
    block.appendChild(bar);
  }
  var tools = kstToolsOf(sectId);
  if (tools)
    block.appendChild(tools);

  if (!records.length) {
    h2.classList.add('folded');
    h2.classList.add(bIsCachedPage ? 'noitems' : 'noentries');
  }
  kstSetStatusClass(h2, kstSectionStatus(records, false));

  if (!shown)
    block.style.display = 'none';
  else if (!isMember)
    block.style.display = 'block';
  (group || root).appendChild(block);
}

function kstBuildPage() {
  KstPendingRows = [];
  KstRowBudget = KstFirstRows;
  try {
    kstBuildPageParts();
  } finally {
    KstRowBudget = Infinity;
    kstScheduleRows(true);
  }
}

function kstBuildPageParts() {
  var root = document.getElementById('kst-result');
  if (!root)
    return;
  while (root.firstChild)
    root.removeChild(root.firstChild);
  if (window.KstResult && typeof KstResult === 'object' && typeof KstResult.Sections === 'string') {
    try {
      KstResult.Sections = JSON.parse(KstResult.Sections);
    } catch (e) {
      KstResult.Sections = [];
    }
  }
  var groups = {};
  var sections = kstSections();
  for (var i = 0; i < sections.length; i++) {
    if (sections[i] && typeof sections[i] === 'object' && typeof sections[i].SectID === 'string')
      kstBuildSection(root, groups, sections[i]);
  }

  // Headings fold; rows point at their elements; tool buttons go to the host.
  var headings = root.getElementsByTagName('h2');
  for (var h = 0; h < headings.length; h++)
    headings[h].addEventListener('click', function () { toggleFoldedClass(this); });
  var buttons = root.getElementsByTagName('button');
  for (var b = 0; b < buttons.length; b++) {
    if (buttons[b].id.indexOf('btn_') !== 0)
      continue;
    buttons[b].addEventListener('click', function (event) {
      event.stopPropagation();
      kstSend('KSAInfos:' + this.id + '\t' + '0' + '\t' + '\t' + '\t');
    });
  }

  for (var item in groups) {
    var main = kstHeadingOf(groups[item]);
    if (main && kstGroupIsEmpty(groups[item]))
      main.classList.add(bIsCachedPage ? 'noitems' : 'noentries');
  }

  var hiddens = [];
  for (var n = 1; n <= 24; n++)
    if (n !== 1 && n !== 15 && !kstItemIsShown(n))
      hiddens.push(n);
  if (hiddens.length) {
    var gap = document.createElement('div');
    gap.style.marginTop = '30px';
    root.appendChild(gap);
    root.appendChild(kstEl('h3', 'kst_hiddens', "검사항목 중 '감추기' 설정된 항목(" + hiddens.join(', ') + ')이 있습니다.'));
  }

  if (typeof RefreshCapItems === 'function') {
    try {
      RefreshCapItems();
    } catch (e) {
    }
  }
  for (var g in groups)
    UpdateSubSectStatus(KstGroups[g][0][0]);
}

window.addEventListener('load', kstBuildPage);
// Copying and printing take the whole page.
['copy', 'selectstart', 'beforeprint'].forEach(function (name) {
  window.addEventListener(name, function () { kstBuildAllRows(); }, true);
});
